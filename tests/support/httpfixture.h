#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A small HTTP/1.1 file server on 127.0.0.1 for the download tests: it serves the bytes
// it was given by path, answers Range requests with 206, and can cut responses off after
// some bytes (closing the connection) or stall them (keeping the connection open, silent).
// Each answer closes its connection. Runs on the test's event loop.
//
// Qt's HTTP client sends a request again by itself when the connection closes before it
// read the answer, so a cut is a rule for every response rather than a count of them.
class FixtureHttpServer : public QObject
{
public:
    struct Seen
    {
        QByteArray path;
        QByteArray range; // the Range header, empty when there was none
    };

    FixtureHttpServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { OnRequest(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    void serve(const QByteArray& path, const QByteArray& body) { files.insert(path, body); }
    // Answers from the start of a file send only `whole` bytes of their body, answers to a
    // Range request only `ranged` bytes (-1: all of it); then the connection closes.
    void cutAfter(qint64 whole, qint64 ranged = -1) { limitWhole = whole, limitRanged = ranged; }
    // Answers from the start of a file send `whole` bytes and then nothing more.
    void stallAfter(qint64 whole) { cutAfter(whole), stall = true; }
    void heal() { cutAfter(-1), stall = false; }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    }
    const QList<Seen>& seen() const { return log; }
    QList<Seen> seenFor(const QByteArray& path) const
    {
        QList<Seen> found;
        for (const Seen& s : log)
            if (s.path == path)
                found << s;
        return found;
    }

private:
    void OnRequest(QTcpSocket* s)
    {
        QByteArray& in = pending[s];
        in += s->readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = in.left(end).split('\n');
        pending.remove(s);
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        Seen seenNow{QUrl::fromPercentEncoding(request.value(1)).toUtf8().mid(1), {}};
        for (const QByteArray& line : lines.mid(1))
            if (line.toLower().startsWith("range:"))
                seenNow.range = line.mid(6).trimmed();
        log << seenNow;

        if (!files.contains(seenNow.path))
            return Answer(s, "404 Not Found", {}, "not found");
        const QByteArray& body = files[seenNow.path];
        qint64 from = 0;
        if (seenNow.range.startsWith("bytes=") && seenNow.range.endsWith('-'))
            from = seenNow.range.mid(6).chopped(1).toLongLong();
        if (from >= body.size() && from > 0)
            return Answer(s, "416 Range Not Satisfiable",
                          "Content-Range: bytes */" + QByteArray::number(body.size()) + "\r\n", {});
        QByteArray headers;
        QByteArray status = "200 OK";
        if (from > 0) {
            status = "206 Partial Content";
            headers = "Content-Range: bytes " + QByteArray::number(from) + '-' +
                      QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size()) +
                      "\r\n";
        }
        QByteArray rest = body.mid(from);
        const qint64 length = rest.size();
        bool quiet = false;
        if (const qint64 limit = from > 0 ? limitRanged : limitWhole;
            limit >= 0 && limit < rest.size()) {
            rest.truncate(limit);
            quiet = stall;
        }
        s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(length) +
                 "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n" + headers + "\r\n" + rest);
        if (!quiet)
            s->disconnectFromHost();
    }

    void Answer(QTcpSocket* s, const QByteArray& status, const QByteArray& headers,
                const QByteArray& body)
    {
        s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n" + headers + "\r\n" + body);
        s->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QByteArray, QByteArray> files;
    QHash<QTcpSocket*, QByteArray> pending;
    QList<Seen> log;
    qint64 limitWhole = -1, limitRanged = -1;
    bool stall = false;
};
