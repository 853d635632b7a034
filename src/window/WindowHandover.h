// One window: a second start of the program, given a folder (a file
// manager's "Open with"), hands the folder to the window already open on the
// same state folder, which takes it and comes to the front. The state
// folder's lock still decides which start is the second; the handover only
// tells the first one. It goes through a local socket in the user's private
// runtime folder, and the window answers only peers of its own user.
#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace quillswap {

// The socket of the window on `stateDirectory`: one per state folder, in
// PrivateRuntimeFolder. None when the user has no private place for it.
std::optional<QString> HandoverSocket(const std::string& stateDirectory);

// What a second start hands over: the folder and the mask given, either of
// which may be empty.
struct Handover {
    QString folder;
    QString mask;
};

// The open window's end. Listens on `socket` from its making to its end;
// each handover from a peer of this user is given to `take`, then answered.
class HandoverServer {
public:
    HandoverServer(const QString& socket, std::function<void(const Handover&)> take);
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    // Whether it listens: false when the socket could not be made.
    bool isListening() const { return server_.isListening(); }
    QString socket() const { return server_.fullServerName(); }

private:
    void Accept();
    // The handover `peer` has sent in full; none while more is to come, or
    // when what it sent is not one, which cuts it off.
    static std::optional<Handover> Read(QLocalSocket& peer);

    QLocalServer server_;
    std::function<void(const Handover&)> take_;
};

// The second start's end: hands `handover` to the window listening on
// `socket`, waiting in a local event loop at most `timeoutMs` for its answer.
// True once the window has taken it; false when no window of this user
// answers on that socket in time.
bool HandOver(const QString& socket, const Handover& handover, int timeoutMs = 5000);

// The bytes of one handover, as HandOver sends them: their size in the
// machine's order, then the greeting, the folder and the mask.
QByteArray HandoverMessage(const Handover& handover);

} // namespace quillswap
