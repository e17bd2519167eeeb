#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

// A small tmpfs of its own, to make a real disk full or a real read-only folder. Needs
// root (mount); mounted() says whether it could be made.
class SmallDisk
{
public:
    // inodes > 0 also limits the number of files and folders it can hold.
    explicit SmallDisk(int kilobytes = 2048, int inodes = 0)
    {
        if (::geteuid() != 0 || !base.isValid())
            return;
        dir = base.filePath(QStringLiteral("disk"));
        QDir().mkpath(dir);
        ok = Mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=%1k,mode=0755").arg(kilobytes) +
                        (inodes > 0 ? QStringLiteral(",nr_inodes=%1").arg(inodes) : QString()),
                    QStringLiteral("tmpfs"), dir});
    }
    ~SmallDisk()
    {
        if (ok)
            Mount({dir}, QStringLiteral("umount"));
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return ok; }
    QString path() const { return dir; }
    QString file(const QString& name) const { return dir + QLatin1Char('/') + name; }

    bool remountReadOnly()
    {
        return Mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), dir});
    }
    bool remountWritable()
    {
        return Mount({QStringLiteral("-o"), QStringLiteral("remount,rw"), dir});
    }
    // Writes a filler file until the disk takes no more bytes.
    bool fill()
    {
        QFile filler(file(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        // The last partial page, byte by byte.
        while (filler.write("x", 1) == 1) {
        }
        return true;
    }
    bool unfill() { return QFile::remove(file(QStringLiteral("filler"))); }

private:
    static bool Mount(const QStringList& arguments,
                      const QString& program = QStringLiteral("mount"))
    {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    QTemporaryDir base;
    QString dir;
    bool ok = false;
};
