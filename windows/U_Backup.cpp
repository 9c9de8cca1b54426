/*
 * The backup dialog: checks the destination folder and the origin's database file, then runs a
 * safecopy::CopyJob and waits for it inside the click handler. The job shows its progress in the
 * bar. While the job runs, m_job points to it: a second click is ignored, and Esc and closing the
 * window are refused. The result is reported by backupEnded, and m_last records the archive of
 * each successful run.
 */
#include "windows/U_Backup.h"
#include "common/ArchiveName.h"
#include "common/Clock.h"
#include "common/Configuracao.h"
#include "toolkit/FolderEdit.h"
#include "toolkit/Icons.h"
#include "toolkit/Prompter.h"
#include "toolkit/Form.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScreen>

TF_Backup::TF_Backup(QWidget* parent) : QDialog(parent)
{
    ui::fixedWindow(this, QStringLiteral("F_Backup"), QStringLiteral("Backup - Cópia de segurança"), 481, 142,
                    ui::TitleButtons::Close);

    Label1 = new QLabel(QStringLiteral("Origem:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 8);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 24, 449, 21);
    // The origin is only shown and cannot be edited.
    Edit1->setEnabled(false);
    Label2 = new QLabel(QStringLiteral("Destino"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(16, 48);
    // Folder names keep the letters as typed: on this system case names another folder.
    Edit2 = new ui::FolderEdit(QStringLiteral("Edit2"), this);
    Edit2->setGeometry(16, 64, 449, 21);
    BitBtn1 = new ui::BitBtn(QStringLiteral("BitBtn1"), QStringLiteral("&Iniciar Backup"), this);
    BitBtn1->setGeometry(344, 104, 123, 25);
    BitBtn1->setIcon(ui::icon(ui::Picture::Backup));
    BitBtn1->setAutoDefault(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 106, 321, 22);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // Enter in the destination moves the focus on to the next control, as Tab does.
    ui::onKeyDown(Edit2, [this](int key) { return Edit2KeyDown(key); });
    ui::onClick(this, BitBtn1, &TF_Backup::BitBtn1Click);
}

QString TF_Backup::archiveName(const QDateTime& t, int n) { return archive::name(t, n); }

bool TF_Backup::Edit2KeyDown(int key) { return ui::enterMovesOn(Edit2, key); }

void TF_Backup::ZipWriter1Progress(qint64 done, qint64 total)
{
    // For example, 50 of 200 bytes gives 25. A total of 0 counts as finished (100), so the
    // division by zero never happens.
    const int pos = total > 0 ? int(done * 100 / total) : 100;
    if (pos > ProgressBar1->value()) ProgressBar1->setValue(pos); // forward only
}

void TF_Backup::BitBtn1Click()
{
    if (m_job) return; // one backup at a time
    // Every archive-name try made by the job, whatever n it gives, uses this one reading, so all
    // the names share one date and time.
    const QDateTime now = Clock::instance().now(); // one reading names the archive

    // If the destination check fails, nothing is started.
    if (!ui::checkFolder(this, Edit2->text(), config::Folder::Destino)) return;
    // The database file always has the name BD.GDB inside the origin folder.
    const QString database = config::trimmedFolder(Edit1->text()) + QStringLiteral("BD.GDB");
    if (!QFileInfo(database).isFile()) {
        ui::message(this, QStringLiteral("Erro - Banco de dados não encontrado no caminho de ORIGEM"));
        return;
    }

    const QString destination = config::trimmedFolder(Edit2->text());
    QDir().mkpath(destination); // a failure shows as the archive's
    safecopy::Request p;
    p.databaseFile = database;
    p.folder = destination;
    p.archiveName = [now](int n) { return archiveName(now, n); };
    p.connection = connection;
    // The job lives on this function's stack. m_job points to it only until waitForEnd returns.
    safecopy::CopyJob job(p);
    connect(&job, &safecopy::CopyJob::progress, this, &TF_Backup::ZipWriter1Progress);
    m_job = &job;
    BitBtn1->setEnabled(false);
    ProgressBar1->setValue(0);
    job.start();
    job.waitForEnd(); // the window keeps answering meanwhile
    // Cleared before the function returns and the job is destroyed, so abandon, reject and
    // closeEvent never reach a dead job.
    m_job = nullptr;
    BitBtn1->setEnabled(true);
    backupEnded(job.result());
}

void TF_Backup::backupEnded(const safecopy::CopyJob::Result& r)
{
    // A refusal shows only the job's own reason, with no general error title.
    if (r.refused) {
        ui::message(this, r.error); // another workstation's backup, or another database: the reason itself
        return;
    }
    // With no archive name and no refusal, the backup failed. The job's error goes with the
    // general message as a second part.
    if (r.archive.isEmpty()) {
        // The reason tells a full disk from a folder that cannot be written or a lost connection.
        ui::message(this, QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado!"), r.error);
        return;
    }
    m_last = r.archive;
    ui::message(this, QStringLiteral("Backup efetuado com sucesso"));
    // The bar goes back to empty only after a success; after a failure it keeps where it stopped.
    ProgressBar1->setValue(0);
}

void TF_Backup::reject()
{
    // Esc or another reject is ignored while a backup runs.
    if (!m_job) QDialog::reject();
}

void TF_Backup::closeEvent(QCloseEvent* e)
{
    if (m_job) {
        // Ignoring the event keeps the window open until the job has ended.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
