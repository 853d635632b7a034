// One window: a second start given a folder hands it to the window already
// open on the same state folder, through a socket only this user reaches.
#include "window/WindowHandover.h"

#include "TestSupport.h"
#include "platform/UserRuntime.h"
#include "window/RecordingDialogs.h"
#include "window/WindowFixture.h"
#include "window/WindowStart.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocalSocket>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::RecordingDialogs;
using test::TempDir;
using test::WriteBytes;

class WindowHandoverTest : public test::WindowFixture {
protected:
    // The sockets go to a runtime folder of the test's own.
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            oldRuntime_ = old;
        ::chmod(runtime_.path().c_str(), S_IRWXU);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    TempDir runtime_;
    std::optional<std::string> oldRuntime_;
};

TEST_F(WindowHandoverTest, EachStateFolderHasItsSocketInTheRuntimeFolder) {
    const std::optional<QString> first = HandoverSocket(StateFolder());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(QString::fromStdString(runtime_.path() + "/quillswap-")))
        << first->toStdString();
    EXPECT_EQ(HandoverSocket(StateFolder()), first);
    EXPECT_NE(HandoverSocket(work_.path() + "/"), first);
    // However long the state folder's path, the socket's fits.
    EXPECT_EQ(HandoverSocket("/" + std::string(300, 'x') + "/")->size(), first->size());
}

// The folder and the mask given to the second start go to the first window,
// which shows and comes to the front; the second opens no window, shows no
// box, and reads and writes nothing of the state.
TEST_F(WindowHandoverTest, ASecondStartGivenAFolderHandsItToTheOpenWindow) {
    // A socket left by a window that was killed is no obstacle.
    WriteBytes(HandoverSocket(StateFolder())->toStdString(), "");
    WindowStart first(StateFolder(), dialogs_);
    ASSERT_NE(first.window(), nullptr);
    EXPECT_FALSE(first.window()->isVisible());
    WriteBytes(SettingsFilePath(StateFolder()), "[INI]\nEdti2=*.saved\n");

    const std::string given = work_.path() + "/フォルダ";
    {
        WindowStart second(StateFolder(), dialogs_, given, "*.md");
        EXPECT_EQ(second.window(), nullptr);
        EXPECT_TRUE(second.handedOver());
    }
    EXPECT_EQ(first.window()->Edit1->text().toStdString(), given);
    EXPECT_EQ(first.window()->Edit2->text(), "*.md");
    EXPECT_TRUE(first.window()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(first.window()));
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(ReadBytes(SettingsFilePath(StateFolder())), "[INI]\nEdti2=*.saved\n");

    // Without a mask the window keeps its own.
    WindowStart(StateFolder(), dialogs_, work_.path());
    EXPECT_EQ(first.window()->Edit1->text().toStdString(), work_.path());
    EXPECT_EQ(first.window()->Edit2->text(), "*.md");
    EXPECT_TRUE(dialogs_.events.empty());
}

// Where no window answers for the state folder's holder, the second start
// says that it is open, as one without a folder does.
TEST_F(WindowHandoverTest, WithNoWindowAnsweringTheSecondStartSaysSo) {
    StateFolderLock held(StateFolder());
    ASSERT_EQ(held.TryLock(), StateFolderLock::Result::Taken);
    WindowStart second(StateFolder(), dialogs_, work_.path());
    EXPECT_EQ(second.window(), nullptr);
    EXPECT_FALSE(second.handedOver());
    EXPECT_EQ(dialogs_.events,
              std::vector<std::string>{
                  "warning Quillswap: Quillswap はすでに開いています（状態フォルダ " +
                  StateFolder() + "）。"});
    EXPECT_FALSE(HandOver(*HandoverSocket(StateFolder()), {QStringLiteral("/x"), {}}, 1000));
}

// A peer that is not a handover, or sends more than one could be, is cut off
// and changes nothing.
TEST_F(WindowHandoverTest, BytesThatAreNoHandoverAreRefused) {
    const QString socket = *HandoverSocket(StateFolder());
    std::vector<Handover> taken;
    HandoverServer server(socket, [&](const Handover& handover) { taken.push_back(handover); });
    ASSERT_TRUE(server.isListening());
    for (const QByteArray& bytes :
         {QByteArray("folder=/etc\n"), QByteArray(2 << 20, '\xff'),
          HandoverMessage({"/x", "*"}).replace("quillswap", "someother")}) {
        QLocalSocket peer;
        peer.connectToServer(socket);
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(bytes);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000));
        EXPECT_EQ(peer.readAll(), QByteArray());
    }
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(HandOver(socket, {QStringLiteral("/x"), {}}));
    EXPECT_EQ(taken.size(), 1u);
}

// Even where the socket has been opened to everyone, a peer of another user
// is cut off unheard. Needs root, to be that other user.
TEST_F(WindowHandoverTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    ::chmod(runtime_.path().c_str(), 0777);
    const QString socket = QString::fromStdString(runtime_.path() + "/open.socket");
    std::vector<Handover> taken;
    HandoverServer server(socket, [&](const Handover& handover) { taken.push_back(handover); });
    ASSERT_TRUE(server.isListening());
    ASSERT_EQ(::chmod(socket.toLocal8Bit().constData(), 0777), 0);

    const QByteArray message = HandoverMessage({QStringLiteral("/etc"), {}});
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socket.toLocal8Bit();
    std::copy(path.begin(), path.end(), address.sun_path);
    // The child does nothing but plain system calls: 0 once the window has
    // hung up without an answer, 1 when it answered, 2 when it could not talk.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        if (::write(fd, message.constData(), static_cast<size_t>(message.size())) < 0)
            ::_exit(0); // cut off before it could write
        char answer = 0;
        ::_exit(::read(fd, &answer, 1) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(taken.empty());
}

} // namespace
} // namespace quillswap
