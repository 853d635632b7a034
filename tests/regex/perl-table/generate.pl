#!/usr/bin/perl
# Writes tests/regex/PerlTable.tsv: substitution cases made from fixed
# fragments with a fixed seed, each with the answer Perl gives, for
# PerlTableTest to hold the engine to. Perl is needed to make the table, not
# to run the tests or the program.
#
# To make the table again (after changing this script), from the repository:
#
#     perl tests/regex/perl-table/generate.pl > tests/regex/PerlTable.tsv
#
# Perl reads every text as characters (as `perl -CSD` with `use utf8` does),
# under /a, which makes \d \w \s \b and POSIX classes ASCII as in the engine.
# A rule is given to Perl as s/PATTERN/REPLACEMENT/ga (or /iga) with its
# slashes escaped as the program escapes them; its quotes need no escape in
# Perl.
#
# One line a case, tab-separated: name, flags (g or ig), pattern,
# replacement, text, Perl's result ("!" and Perl's message when Perl refuses
# the rule), the documented difference (empty when the engine must agree
# with Perl) and, for a difference, the engine's own answer ("!" and its
# message for an error). Fields escape a backslash, tab, CR, LF and the other
# control characters as \\ \t \r \n \xHH; everything else is UTF-8 as it is.
use strict;
use warnings;
use utf8;

binmode STDOUT, ':encoding(UTF-8)';

# A generator of our own, so that the table comes out the same with every
# Perl: the linear congruential one of ANSI C's example rand(), of which the
# high bits are taken.
my $seed = 20241216;
sub next_random {
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return $seed >> 8;
}

sub pick { return $_[next_random() % @_]; }

# Texts: LF line breaks only, several lines where anchors are tried.
my %texts = (
    english  => "The colour of the Color is COLOR; foo food foo.\nTabbed\tline  \nend 42 and 7x",
    dates    => "On 2024-01-31 and 1999-12-01, not 12-31.\nnext: 2000-02-29\n",
    code     => "int a = b+c; // sum\nx[1] = (y*2) / 3;\nprint \"a/b\" 'q' \$5 \@h\n",
    japanese => "東京都千代田区で会議。\nきょうは　いい天気です。\nカタカナとひらがな、漢字123。\n",
    accented => "Café crème, naïve résumé; ÉCOLE élève.\nSão Paulo, Ñandú, straße, Œuvre œuf\n",
    greek    => "Σοφία λέει: ΑΒΓ αβγ σσς.\nΟδυσσέας και Ἀθηνᾶ\n",
    cyrillic => "Москва и Санкт-Петербург.\nЁлка ёж, ДОМ дом, щука\n",
    fullwidth => "ＡＢＣ ａｂｃ １２３！\nＱｕｉｌｌ　ｓｗａｐ（全角）\n",
    mixed    => "abc ABC 123 東京 Café Σίσυφος Москва ＡＢＣ\n\nlast line",
    blank    => "\n\n  \n a \n",
);
my @textNames = sort keys %texts;
sub any_text { return $texts{pick(@textNames)}; }

# One of the candidates (all texts when none are given) in which Perl finds
# the pattern, so that few rows leave their text as it is; the first tried
# when none holds it.
sub text_for {
    my ($pattern, $flags, @candidates) = @_;
    @candidates = @texts{@textNames} unless @candidates;
    my $first = next_random() % @candidates;
    my $find = eval "use utf8; no warnings; sub { \$_[0] =~ m/" . slashes($pattern) . "/a$flags }";
    return $candidates[$first] unless $find;
    for my $i (0 .. $#candidates) {
        my $text = $candidates[($first + $i) % @candidates];
        return $text if eval { $find->($text) };
    }
    return $candidates[$first];
}

# Replacements: every form the README lists, alone and in combination.
my @plainForms = (
    '$&', '$`', "\$'", '<$&>', '\n', '\t', '\r', '\f', '\e', '\a', '\0', '\12', '\012', '\101',
    '\x41', '\xe9', '\x{3b1}', '\x{6771}', '\x{FF21}', '\x{1F600}', '-', '', '/', "'", '\\\\',
    '\$', 'é', '東', '\/', "\\'", '[$&]', '\u$&', '\l$&', '\U$&\E!', '\L$&', '\u\L$&\E',
    '\l\U$&\E', 'x\Uab\Ecd', '$&$&',
);

sub replacement_with_groups {
    my $groups = shift;
    my @parts;
    my $count = 1 + next_random() % 3;
    for (1 .. $count) {
        if ($groups && next_random() % 2) {
            my $n = 1 + next_random() % $groups;
            push @parts, pick('$' . $n, '${' . $n . '}', '\\' . $n, '\u$' . $n, '\U$' . $n . '\E',
                              '\L$' . $n, '\l\U$' . $n . '\E');
        } else {
            push @parts, pick(@plainForms);
        }
    }
    # Perl's parser refuses a \l\U or \u\L inside an open \L or \U: close
    # each before the next piece.
    $_ .= '\E' for grep { /\\[LU](?!.*\\E)/ } @parts[0 .. $#parts - 1];
    return join(pick('', ' ', '|'), @parts);
}

my @cases;
sub add {
    my ($name, $pattern, $replacement, $text, %options) = @_;
    # The engine's case changes touch ASCII letters only, a documented
    # difference with rows of its own below; elsewhere they meet no other
    # letter that has a case.
    if (!$options{difference} && $replacement =~ /\\[uUlL]/ && has_other_case($text)) {
        $text = pick(@texts{qw(english dates code japanese)});
    }
    push @cases, {
        name => $name, pattern => $pattern, replacement => $replacement, text => $text,
        flags => $options{flags} // 'g', difference => $options{difference} // '',
        engine => $options{engine} // '',
    };
}

# Literals, with the metacharacters escaped and with characters of every
# script; qw() leaves "+" and "(" bare, which both Perl and the engine refuse.
for my $word (qw(foo colour COLOR the 2024 東京 会議 Café é ς Москва ё ＡＢ （全角） . + \( \. a\/b
                 \$5 \@h \* \Qa/b\E \Q(y*2)\E ' it\'s)) {
    add("literal", $word, pick(@plainForms), text_for($word, ''));
}
for (1 .. 8) {
    my $text = any_text();
    my @chars = split //, $text;
    my $from = next_random() % @chars;
    my $word = join '', @chars[$from .. ($from + 2 < $#chars ? $from + 2 : $#chars)];
    $word = quotemeta($word) =~ s/\\([^\x00-\x7F])/$1/gr;
    $word =~ s/\\\n/\n/g;
    add("literal from text", $word, replacement_with_groups(0), $text);
}

# Classes.
my @classes = ('[abc]', '[^aeiou\s]', '[a-z]+', '[A-Z]', '\d+', '\w+', '\s+', '\D', '\W+', '\S+',
               '[[:alpha:]]+', '[[:punct:]]', '[[:^space:]]+', '[à-ÿ]', '[α-ω]+', '[а-яё]+',
               '[ぁ-ん]+', '[ァ-ヶ]+', '[一-龥]+', '[０-９]+', '[Ａ-Ｚａ-ｚ]+', '\p{Han}+',
               '\p{Greek}', '\p{Cyrillic}+', '\p{L}+', '\p{Lu}', '\P{L}+', '\p{Hiragana}', '.',
               '\N', '\h+', '\v', '\R', '[\w\-]+', '[.]', '[^\n]+', '[\x{3041}-\x{3093}]+',
               '[\x41-\x43]', '\x{6771}', '[[:digit:][:upper:]]+', '[^[:ascii:]]+');
for my $class (@classes) {
    add("class", $class, pick('<$&>', '_', '', '[$&]'), text_for($class, ''));
}
for (1 .. 10) {
    my $pattern = pick(@classes) . pick(@classes);
    add("class", $pattern, replacement_with_groups(0), text_for($pattern, ''));
}

# Quantifiers: greedy, lazy and possessive, on characters, classes and groups.
my @atoms = ('o', 'a', '\w', '[aeiou]', '\d', '.', '(?:ab)', '(o)', '東', '[^ ]', '\s', 'ο',
             '[ёе]', '\p{Han}', 'x');
my @counts = ('*', '+', '?', '{2}', '{1,3}', '{2,}', '{,2}', '{0}');
for (1 .. 45) {
    my $q = pick(@counts) . pick('', '', '?', '+');
    my $pattern = pick(@atoms) . $q . pick('', '', '\w', 'o', '.', '$');
    add("quantifier", $pattern, pick('<$&>', '[$&]', '-', ''), text_for($pattern, ''));
}

# Alternation.
my @alternations = ('foo|food', 'food|foo', 'colou?r|COLOR', '東京|東京都', '東京都|東', 'a|b|c',
                    '(?:ab|a)(?:bc|c)?', '(x)|(y)|(z)', '\d+|\w+', 'é|e|É', 'ς|σ', 'ё|е', '|a',
                    'a|', '(?:Ａ|ａ)+', '(foo|f)(o*)');
for my $alternation (@alternations) {
    add("alternation", $alternation, replacement_with_groups(2), text_for($alternation, '')) for 1 .. 2;
}

# Anchors on texts of several lines.
my @anchors = ('^', '$', '\A', '\z', '\Z', '(?m)^', '(?m)$', '^\w+', '\w+$', '(?m)^\w+',
               '(?m)\S+$', '(?m)^$', '(?m)^\s*\n', '\b', '\B', '\b\w', '\w\b', '(?s).\z', '\G.',
               '\G\w', '(?m)^.', '(?m).$', '(?m)^\p{Han}', '(?m)\p{L}$', '\n$', '\n^');
for my $anchor (@anchors) {
    add("anchor", $anchor, pick('|', '<$&>', '#', ''), text_for($anchor, ''));
}
for (1 .. 6) {
    add("anchor", pick(@anchors), replacement_with_groups(0), $texts{blank});
}

# Named and numbered groups.
my @groups = ('(\w)(\w)', '(\d{4})-(\d{2})-(\d{2})', '(?<y>\d{4})-(?<m>\d\d)',
              "(?'w'\\w+) (?'v'\\w+)", '(?P<k>\p{Han})(\p{Han})', '((\w)\w)', '(a)?(b)',
              '(?:(\w)|(\s))', '(?<n>foo)|(?<n>bar)', '(?|(a)|(b))', '(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)',
              '(\p{Lu})(\p{Ll}+)', '(東)(京)', '(?<g>[α-ω])', '(\S+)\s+(\S+)');
for my $group (@groups) {
    my ($n) = scalar(() = $group =~ /\((?!\?[:|])/g);
    my @named = $group =~ /\(\?(?:P?<|')(\w+)/g;
    for (1 .. 2) {
        my $replacement = replacement_with_groups($n);
        $replacement .= '$+{' . pick(@named) . '}' if @named;
        add("group", $group, $replacement, text_for($group, ''));
    }
}

# Backreferences.
my @backreferences = ('(\w)\1', '(\w)\g1', '(\w)\g{1}', '(\w)(\w)\g{-1}', '(?<c>\w)\k<c>',
                      "(?<c>\\w)\\k'c'", '(?P<c>\w)(?P=c)', '(?<c>\w)\k{c}', '(.)\1+',
                      '(\p{L})\1', '(o+)\1', '\b(\w+) \1\b', '(?i)(o)\1', '(.)(?!\1).');
for my $backreference (@backreferences) {
    add("backreference", $backreference, pick('<$&>', '[$1]', '\1\1', '-'),
        text_for($backreference, '', $texts{english}, $texts{greek}, $texts{cyrillic}, "aabbcc AaBb ooOO σσ ёЁ 東東\n",
             "the the cat cat, Cat cat\n"));
}
add("backreference", '(o)\1', '<$&>', "oO Oo oo OO ÉÉ éÉ", flags => 'ig');
add("backreference", '(é)\1', '<$&>', "éÉ Éé ÉÉ", flags => 'ig');
add("backreference", '(σ)\1', '<$&>', "σΣ Σς ςσ", flags => 'ig');

# Lookaround.
my @lookarounds = ('\w+(?=\.)', '\d+(?!\d|-)', '(?<=-)\d+', '(?<!\d)\d{2}(?!\d)', '(?<=東)京',
                   '(?<=[àéè])\w', '(?=\p{Han})', '(?<=\s)(?=\S)', '(?<=ab|c)d', '(?<=af?)x',
                   '(?<=^|,)\s*', '(?<!^)(?=[A-Z])', '(?=(\w+))\1', 'o(?=o)', '(?<=\p{Greek})\b',
                   '(?!^)\b', '(?<=(?:a|bc)d)x');
for my $lookaround (@lookarounds) {
    add("lookaround", $lookaround, pick('<$&>', '|', '[$1]', '_'), text_for($lookaround, ''));
    add("lookaround", $lookaround, pick('<$&>', '|'), "adx bcdx cdx afx ax x, ab,cd\n");
}

# Empty matches, where /g must step past them as Perl does.
my @empties = ('x*', 'a??', '(?:)', '|', '\b', '(?=a)', '.??', '\w*', '[^a]*', '(?m)$', '\p{Han}*',
               '(?<=\p{Han})', 'o*?', '\s*', '(a)|');
for my $empty (@empties) {
    add("empty match", $empty, pick('-', '<$&>', '[$`]', "[\$']", '\n'),
        pick("abc", "aaa", "東京 a", "a\nb\n", "ééé", "!", any_text()));
}

# Letter case ignored, with pairs beyond ASCII.
my @caseless = ('é', 'É', 'café', 'ÉCOLE', 'ñandú', 'œ', 'Œ', 'α', 'Σ', 'σ', 'ς', 'σοφία',
                'ΑΒΓ', 'д', 'ДОМ', 'ё', 'Ё', 'ёлка', 'ａ', 'ＡＢＣ', 'ｑｕｉｌｌ', 'ǆ', 'ǅ',
                'k', 'K', 'µ', 'Å', 'å', 'ſ', 's', 'i', 'ı', 'ẞ', '[à-þ]+', '[α-ω]+', '[а-я]+',
                '[ａ-ｚ]+', '\x{e9}', '(?-i:É)', 'colour');
for my $caseless (@caseless) {
    add("caseless", $caseless, pick('<$&>', '_', '[$&]'),
        text_for($caseless, 'i', $texts{accented}, $texts{greek}, $texts{cyrillic}, $texts{fullwidth}, $texts{english},
             "k K \x{212A} s S \x{17F} µ μ Μ Å å \x{212B} ǅ ǆ Ǆ i I İ ı\n"),
        flags => 'ig');
}

# Every replacement form, on texts of every script.
for my $form (@plainForms) {
    add("replacement", '(\w+)', $form, pick(@texts{qw(english accented greek mixed)}));
}
for (1 .. 30) {
    add("replacement", '(\S)(\S*)', replacement_with_groups(2), any_text(),
        flags => pick('g', 'ig'));
}
add("replacement", '(?<first>\w)(?<rest>\w*)', '\u$+{first}\L$+{rest}', "hELLO wORLD\n");
add("replacement", '(\w+) (\w+)', '\u$2 \U$1\E!', "foo bar baz qux\n");
add("replacement", '(..)', '\1\18\89\1000', "aB cD");
add("replacement", '(..)', '\x{41g2}\x{_41}\x{ 42}\x{}', "aB cD");
add("replacement", '(.)', '$10${1}0\10', "abcdefghijk");
add("replacement", 'b', '$`|$\'|$&', "abc");
add("replacement", '(a)|(b)', '[$1$2]', "abc");
add("replacement", 'o', '\$&\\\\$&\$1', "foo");

# Documented differences: the engine's answer is its own and is checked as such.
add("difference", '\p{Lu}+', '<$&>', "Café ÉCOLE Σοφία",
    flags => 'ig', difference => 'property-case', engine => "<C>afé <ÉCOLE> <Σ>οφία");
add("difference", '\p{Ll}', '_', "aB", flags => 'ig', difference => 'property-case',
    engine => "_B");
add("difference", '\p{Lt}', '_', "ǅ ǆ Ǆ", flags => 'ig', difference => 'property-case',
    engine => "_ ǆ Ǆ");
add("difference", 'fi', '<$&>', "ﬁle", flags => 'ig', difference => 'multi-fold',
    engine => "ﬁle");
add("difference", '(a)(?(2)b|c)', '<$&>', "ab ac", difference => 'missing-group',
    engine => "!パターンの誤り (先頭から 5 文字の位置): 存在しないグループを参照しています");
add("difference", '(a+)+$', '-', "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", difference => 'backtracking',
    engine => "!照合の回数が上限を超えました: パターンがこのテキストで後戻りしすぎます");
add("difference", 'ss', '<$&>', "straße STRASSE", flags => 'ig', difference => 'multi-fold',
    engine => "straße STRA<SS>E");
add("difference", 'ﬁ', '<$&>', "ﬁle FILE file", flags => 'ig', difference => 'multi-fold',
    engine => "<ﬁ>le FILE file");
add("difference", '(\S+)', '\U$1', "Café crème", difference => 'case-ascii',
    engine => "CAFé CRèME");
add("difference", '\S+', '\u$&', "élan σοφία ёлка ａｂｃ straße", difference => 'case-ascii',
    engine => "élan σοφία ёлка ａｂｃ Straße");
add("difference", '\S+', '\L$&', "ÉCOLE ΣΟΦΙΑ ЁЛКА ＡＢＣ", difference => 'case-ascii',
    engine => "École ΣΟΦΙΑ ЁЛКА ＡＢＣ");
add("difference", '\S+', '\U$&', "straße", difference => 'case-ascii', engine => "STRAßE");
add("difference", '^(a(b)?)+$', '[$2]', "aba", difference => 'inner-group', engine => "[b]");

print join("\t", qw(name flags pattern replacement text perl difference engine)), "\n";
for my $case (@cases) {
    print join("\t", (map { escape($_) } $case->{name}, $case->{flags}, $case->{pattern},
                                       $case->{replacement}, $case->{text}),
                     perl_answer($case), escape($case->{difference}), escape($case->{engine})),
          "\n";
}

# What Perl makes of the case: the text after s/PATTERN/REPLACEMENT/ga or
# /iga, or "!" and Perl's message when it refuses the rule, escaped (a
# result that starts with "!" starts with \x21).
sub perl_answer {
    my $case = shift;
    my $command = 's/' . slashes($case->{pattern}) . '/' . slashes($case->{replacement}) . '/'
                . ($case->{flags} eq 'ig' ? 'iga' : 'ga');
    my $code = "use utf8; no warnings; sub { local \$_ = shift; $command; \$_ }";
    my $apply = eval $code;
    return '!' . escape(first_line($@)) unless $apply;
    my $result = eval { $apply->($case->{text}) };
    return '!' . escape(first_line($@)) unless defined $result;
    return escape($result) =~ s/^!/\\x21/r;
}

# Whether the text holds a letter beyond ASCII that has another case.
sub has_other_case {
    my $text = shift;
    return scalar grep { ord($_) > 0x7F && (uc($_) ne $_ || lc($_) ne $_) } split //, $text;
}

# Escapes each slash that the text's own backslashes leave unescaped, as the
# program quotes a rule.
sub slashes {
    my $text = shift;
    my $quoted = '';
    my $backslashes = 0;
    for my $c (split //, $text) {
        $quoted .= '\\' if $c eq '/' && $backslashes % 2 == 0;
        $quoted .= $c;
        $backslashes = $c eq '\\' ? $backslashes + 1 : 0;
    }
    return $quoted;
}

sub first_line {
    my $message = shift;
    $message =~ s/ at \(eval \d+\) line \d+.*//s;
    $message =~ s/\n.*//s;
    return $message;
}

sub escape {
    my $field = shift;
    $field =~ s/\\/\\\\/g;
    $field =~ s/\t/\\t/g;
    $field =~ s/\r/\\r/g;
    $field =~ s/\n/\\n/g;
    $field =~ s/([\x00-\x1F\x7F])/sprintf('\\x%02X', ord $1)/ge;
    return $field;
}
