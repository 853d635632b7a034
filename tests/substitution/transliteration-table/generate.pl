#!/usr/bin/perl
# Writes tests/substitution/TransliterationTable.tsv: transliterations, each
# with the text Perl makes of a text and the count it answers, for
# TransliterationTableTest to hold the program to. Perl is needed to make the
# table, not to run the tests or the program.
#
# To make the table again (after changing this script), from the repository:
#
#     perl tests/substitution/transliteration-table/generate.pl \
#         > tests/substitution/TransliterationTable.tsv
#
# A "text" row is what `perl -CSD -Mutf8 -pe 'tr/…/…/'` does to a file as
# characters (the program's decoded text); a "bytes" row what
# `perl -Mutf8 -pe` does to its bytes (the "bytes" encoding setting). The
# expression is compiled by Perl as it is, but for r, which makes Perl hand
# back a copy and leave the text alone; here it changes nothing, so Perl is
# given the expression without it.
#
# One line a case, tab-separated: mode (text or bytes), expression, text,
# Perl's result and its count ("!" and Perl's message, and an empty count,
# when Perl refuses the expression). Fields escape a backslash, tab, CR, LF
# and the other control characters as \\ \t \r \n \xHH, and in bytes rows
# every byte above 0x7F as \xHH; everything else is UTF-8 as it is.
use strict;
use warnings;
use utf8;
use Encode qw(encode);

binmode STDOUT, ':encoding(UTF-8)';

my $english = "Hello, World!! bookkeeper 42\ttabs\nline two  end";
my $japanese = "電話は ０３-１２３４-５６７８、ＦＡＸは（０３）９８７６。\nひらがなとカタカナ　全角スペース";
my $mixed = "a-b\\c/d {e} (f) <g> [h] ä ö ü ß é ＡＢＣ ａｂｃ";

my @cases = (
    # ranges, padding, a longer replacement, the first place of a repeat
    ['text', 'tr/a-z/A-Z/', $english],
    ['text', 'tr/a-zA-Z/n-za-mN-ZA-M/', $english],
    ['text', 'tr/a-c/x/', "abcabc d"],
    ['text', 'tr/abc/xyz12/', "abcabc d"],
    ['text', 'tr/a-z//', $english],
    ['text', 'tr/aab/xyz/', "aabb"],
    ['text', 'tr/-a/X/', $mixed],
    ['text', 'tr/a-/XY/', $mixed],
    ['text', 'tr/a\\-c/123/', $mixed],
    ['text', 'tr/--a/!/', $mixed],
    ['text', 'tr/a-y/b-z/', $english],
    # Japanese full-width ranges
    ['text', 'tr/０-９/0-9/', $japanese],
    ['text', 'tr/０-９（）/0-9()/', $japanese],
    ['text', 'tr/Ａ-Ｚａ-ｚ/A-Za-z/', $mixed . " ＱｕｉｌｌＳｗａｐ"],
    ['text', 'tr/ぁ-ゖ/ァ-ヶ/', $japanese],
    ['text', 'tr/\\x{3000}/ /', $japanese],
    ['text', 'tr/\\x{FF10}-\\x{FF19}/\\x30-\\x39/', $japanese],
    ['text', 'tr/\\N{U+FF10}-\\N{U+FF19}/0-9/', $japanese],
    ['text', 'tr/\\x00-\\x7f//c', $japanese],
    ['text', 'tr/\\x00-\\x7f/?/c', $japanese],
    # c, d, s, and the three together
    ['text', 'tr/a-z//c', $english],
    ['text', 'tr/a-zA-Z/ /c', $english],
    ['text', 'tr/a-zA-Z//cd', $english],
    ['text', 'tr/a-zA-Z//s', $english],
    ['text', 'tr/a-zA-Z/ /cs', $english],
    ['text', 'tr/a-z//d', $english],
    ['text', 'tr/a-e/AB/d', $english],
    ['text', 'tr/lo/x/s', $english],
    ['text', 'tr/aX/b/ds', "aXab a aaXXaa"],
    ['text', 'tr/a-zA-Z/_/cds', $english],
    ['text', 'tr/a-zA-Z0-9/-/cds', $english],
    ['text', 'tr/\\x00-\\x60\\x7b-\\x{10FFFF}/ABC/cds', $english],
    ['text', 'tr/\\x00-\\x60\\x7b-\\x{10FFFF}/ABC/c', $english],
    ['text', 'tr/０-９/0-5/ds', $japanese],
    ['text', 'tr/a-z/A-Z/r', $english],
    ['text', 'tr/a-z/A-Z/cr', $english],
    # escapes
    ['text', 'tr/\\t\\n/ _/', $english],
    ['text', 'tr/\\\\/\\//', $mixed],
    ['text', 'tr/\\//|/', $mixed],
    ['text', 'tr/\\101-\\103\\141/xyz!/', "ABCDabc"],
    ['text', 'tr/\\x41-\\x43/\\o{141}-\\o{143}/', "ABCD"],
    ['text', 'tr/\\e\\a\\b\\f\\r/EABFR/', "x\e\a\b\f\ry"],
    ['text', 'tr/\\cA\\c[/ae/', "\x01\x1b\x02"],
    ['text', 'tr/\\0/0/', "a\0b"],
    ['text', 'tr/\\q\\$\\@\\./Q$@!/', "q\$\@.x"],
    ['text', 'tr/ä-ü/a-u/', $mixed],
    # delimiters
    ['text', 'tr{a-z}{A-Z}', $mixed],
    ['text', 'tr[a-z] [A-Z]', $mixed],
    ['text', 'tr(a-z)	(A-Z)', $mixed],
    ['text', 'tr<a-z>{A-Z}', $mixed],
    ['text', 'tr{a-z}/A-Z/', $mixed],
    ['text', 'tr{\\}\\{}(\\)\\()', $mixed],
    ['text', 'tr[[\\]][<>]', $mixed],
    ['text', 'tr<<>><()>', $mixed],
    ['text', 'tr#a-c#A-C#', $mixed],
    ['text', 'tr|/\\||\\|/|', $mixed],
    ['text', 'y/abc/ABC/', $mixed],
    ['text', 'y,a-z,A-Z,d', $mixed],
    # errors
    ['text', 'tr/z-a//', $english],
    ['text', 'tr/９-０/0-9/', $japanese],
    ['text', 'tr/a/z-a/', $english],
    ['text', 'tr/a-z-9//', $english],
    ['text', 'tr/a-c/x-y-z/', $english],
    ['text', 'tr/abc', $english],
    ['text', 'tr/abc/def', $english],
    ['text', 'tr{abc}{def', $english],
    # bytes
    ['bytes', 'tr/a-z/A-Z/', $japanese . $english],
    ['bytes', 'tr/\\x80-\\xff/?/', $japanese],
    ['bytes', 'tr/\\x80-\\xff//cd', $japanese . $english],
    ['bytes', 'tr/\\x80-\\xff/*/s', $japanese],
    ['bytes', 'tr/\\xe3/\\xe4/', $japanese],
    ['bytes', 'tr/\\x00-\\x7f//c', $japanese],
    ['bytes', 'tr/\\x{ff}-\\x{80}//', $japanese],
);

sub escape {
    my ($text, $bytes) = @_;
    $text =~ s/\\/\\\\/g;
    $text =~ s/\t/\\t/g;
    $text =~ s/\r/\\r/g;
    $text =~ s/\n/\\n/g;
    $text =~ s/([\x00-\x1f\x7f])/sprintf('\\x%02x', ord $1)/ge;
    $text =~ s/([\x80-\xff])/sprintf('\\x%02x', ord $1)/ge if $bytes;
    return $text;
}

print "mode\texpression\ttext\tperl\tcount\n";
for my $case (@cases) {
    my ($mode, $expression, $text) = @$case;
    my $bytes = $mode eq 'bytes';
    my $perlExpression = $expression;
    $perlExpression =~ s/([cds]*)r([cds]*)$/$1$2/;
    local $_ = $bytes ? encode('UTF-8', $text) : $text;
    my $count = eval "$perlExpression";
    my ($result, $shownCount);
    if ($@) {
        my $message = $@;
        $message =~ s/ at \(eval \d+\) line \d+.*//s;
        ($result, $shownCount) = ("!$message", '');
    } else {
        ($result, $shownCount) = ($_, $count);
    }
    my $shownText = $bytes ? encode('UTF-8', $text) : $text;
    print join("\t", $mode, escape($expression, 0), escape($shownText, $bytes),
               escape($result, $bytes), $shownCount), "\n";
}
