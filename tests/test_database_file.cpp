// The check that a save does not go into a database file that is no longer at its path: it
// fires when the file truly changed (moved, replaced, removed), and not when the file at the
// path is the one this process writes into.
#include "data/DatabaseFile.h"
#include "data/Engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDatabaseFile : public QObject {
    Q_OBJECT

private slots:
    void firesOnlyWhenTheFileChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fires");
        QTest::newRow("nothing") << "none" << false;
        QTest::newRow("renamed away") << "rename" << true;
        QTest::newRow("replaced by a copy") << "copy" << true;
        QTest::newRow("removed") << "remove" << true;
        QTest::newRow("made again, held for writing here") << "rewritten" << false;
        QTest::newRow("made again, held only for reading here") << "read" << true;
    }
    void firesOnlyWhenTheFileChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, fires);
        QTemporaryDir dir;
        const QString path = dir.filePath("BD.GDB");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("cabecalho");
        }
        DatabaseFile file;
        file.remember(path);
        std::unique_ptr<QFile> held; // what this process keeps open after the change
        // The old file kept aside, so that the new one cannot take its inode number.
        if (change != u"none" && change != u"remove") QVERIFY(QFile::rename(path, path + ".antigo"));
        if (change == u"copy") QVERIFY(QFile::copy(path + ".antigo", path));
        if (change == u"remove") QVERIFY(QFile::remove(path));
        if (change == u"rewritten" || change == u"read") {
            QFile made(path);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("cabecalho");
            made.close();
            held = std::make_unique<QFile>(path);
            QVERIFY(held->open(change == u"read" ? QIODevice::ReadOnly : QIODevice::ReadWrite));
        }
        for (int round = 0; round < 2; ++round) { // the same answer the second time
            bool fired = false;
            try {
                file.verify();
            } catch (const db::Error& e) {
                fired = true;
                QCOMPARE(e.kind(), db::Error::Kind::FileMoved);
                QVERIFY2(e.text().contains(path), qPrintable(e.text()));
            }
            QCOMPARE(fired, fires);
        }
    }

    // A server's database is not a file of this machine: nothing to check.
    void serversDatabaseNotChecked()
    {
        DatabaseFile file;
        file.remember(QStringLiteral("127.0.0.1/3050:/nao/existe/BD.GDB"));
        file.verify();
        QVERIFY(!DatabaseFile::isLocal(QStringLiteral("servidor:/srv/BD.GDB")));
        QVERIFY(DatabaseFile::isLocal(QStringLiteral("/opt/corvanta-qx/bd/BD.GDB")));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "test_database_file.moc"
