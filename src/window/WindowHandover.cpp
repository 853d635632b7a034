#include "window/WindowHandover.h"

#include "platform/UserRuntime.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <unistd.h>

namespace quillswap {
namespace {

// Which program and which form of the message: a stray peer's bytes are
// never taken for a folder.
constexpr char kGreeting[] = "quillswap-handover-1";

// More than any folder and mask; a peer that sends more is cut off.
constexpr quint32 kMaxMessage = 1 << 20;

// The window's answer once it has the handover.
constexpr char kTaken = '1';

bool IsOwnUser(const QLocalSocket& socket) {
    const std::optional<uid_t> peer = PeerUser(static_cast<int>(socket.socketDescriptor()));
    return peer && *peer == ::geteuid();
}

} // namespace

std::optional<QString> HandoverSocket(const std::string& stateDirectory) {
    const std::optional<std::string> folder = PrivateRuntimeFolder();
    if (!folder)
        return std::nullopt;
    // A name of fixed length, whatever the state folder's: a socket's path is
    // limited to about a hundred bytes.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(stateDirectory),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    return QString::fromStdString(*folder) + QStringLiteral("quillswap-") +
           QString::fromLatin1(digest) + QStringLiteral(".socket");
}

QByteArray HandoverMessage(const Handover& handover) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << QByteArray(kGreeting) << handover.folder << handover.mask;
    const auto size = static_cast<quint32>(body.size());
    return QByteArray(reinterpret_cast<const char*>(&size), sizeof size) + body;
}

HandoverServer::HandoverServer(const QString& socket, std::function<void(const Handover&)> take)
    : take_(std::move(take)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { Accept(); });
    server_.listen(socket);
}

HandoverServer::~HandoverServer() = default;

void HandoverServer::Accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // The folder is private already; this also holds where it was made
        // open to others by mistake.
        if (!IsOwnUser(*peer)) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
            const std::optional<Handover> handover = Read(*peer);
            if (!handover)
                return;
            take_(*handover);
            peer->write(&kTaken, 1);
            peer->disconnectFromServer();
        });
    }
}

std::optional<Handover> HandoverServer::Read(QLocalSocket& peer) {
    // The message's size first, so that a peer that means to send more than
    // a handover could be is cut off at once.
    quint32 size = 0;
    if (peer.peek(reinterpret_cast<char*>(&size), sizeof size) < qint64{sizeof size})
        return std::nullopt;
    if (size > kMaxMessage) {
        peer.abort();
        return std::nullopt;
    }
    if (peer.bytesAvailable() < qint64{sizeof size} + size)
        return std::nullopt;
    peer.skip(sizeof size);
    QDataStream in(peer.read(size));
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray greeting;
    Handover handover;
    in >> greeting >> handover.folder >> handover.mask;
    if (in.status() != QDataStream::Ok || greeting != kGreeting || !in.atEnd()) {
        peer.abort();
        return std::nullopt;
    }
    return handover;
}

bool HandOver(const QString& socket, const Handover& handover, int timeoutMs) {
    QLocalSocket peer;
    QEventLoop loop;
    bool taken = false;
    bool over = false;
    const auto finish = [&] {
        over = true;
        loop.quit();
    };
    QObject::connect(&peer, &QLocalSocket::connected, &loop, [&] {
        if (!IsOwnUser(peer)) {
            finish();
            return;
        }
        peer.write(HandoverMessage(handover));
    });
    QObject::connect(&peer, &QLocalSocket::readyRead, &loop, [&] {
        taken = peer.read(1) == QByteArray(1, kTaken);
        finish();
    });
    QObject::connect(&peer, &QLocalSocket::disconnected, &loop, finish);
    QObject::connect(&peer, &QLocalSocket::errorOccurred, &loop, finish);
    QTimer::singleShot(timeoutMs, &loop, finish);
    peer.connectToServer(socket);
    if (!over && peer.state() != QLocalSocket::UnconnectedState)
        loop.exec();
    peer.abort();
    return taken;
}

} // namespace quillswap
