#pragma once
// The backup window: the database file of the origin folder into a new zip archive,
// named after the date and time, in the destination folder.
#include "data/CopyJob.h"
#include "toolkit/Widgets.h"

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

class TF_Backup : public QDialog {
    Q_OBJECT
public:
    explicit TF_Backup(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1; // origin, shown only
    QLabel* Label2;
    QLineEdit* Edit2; // destination, for this backup only
    ui::BitBtn* BitBtn1; // Iniciar Backup
    QProgressBar* ProgressBar1;

    // The program's connection, set before each showing: the engine freezes the file through it.
    db::Database* connection = nullptr;

    void BitBtn1Click();
    // Bytes of the database file written into the archive so far, of total.
    void ZipWriter1Progress(qint64 done, qint64 total);
    bool Edit2KeyDown(int key);

    bool running() const { return m_job != nullptr; }
    // The program must end (a signal): the running backup stops at its next block and takes its
    // failure path, the freeze ended and nothing left in the destination.
    void abandon()
    {
        if (m_job) m_job->abandon();
    }
    QString lastArchive() const { return m_last; } // the archive of the latest successful backup

    // "bd", ddmmyyyy, "-", hhnnss, ".zip"; n > 1 names the n-th archive of the same second.
    static QString archiveName(const QDateTime& t, int n = 1);

    void reject() override; // not while a backup runs

protected:
    void closeEvent(QCloseEvent* e) override; // likewise

private:
    void backupEnded(const safecopy::CopyJob::Result& r);

    safecopy::CopyJob* m_job = nullptr; // the running backup's, while BitBtn1Click waits for it
    QString m_last;
};
