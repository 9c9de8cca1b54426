#include "windows/U_Backup.h"
#include "common/Clock.h"
#include "common/Configuracao.h"
#include "data/SafeCopy.h"
#include "toolkit/Icons.h"
#include "toolkit/Prompter.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScreen>

TF_Backup::TF_Backup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Backup"));
    setWindowTitle(QStringLiteral("Backup - Cópia de segurança"));
    // Fixed single border; the title bar's close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(481, 142);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Origem:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 8);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 24, 449, 21);
    Edit1->setEnabled(false);
    Label2 = new QLabel(QStringLiteral("Destino"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(16, 48);
    // Folder names keep the letters as typed: on this system case names another folder.
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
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

    ui::onKeyDown(Edit2, [this](int key) { return Edit2KeyDown(key); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guard(this, [this] { BitBtn1Click(); }); });
}

QString TF_Backup::archiveName(const QDateTime& t, int n)
{
    const QString suffix = n > 1 ? QStringLiteral("-%1").arg(n) : QString();
    return QStringLiteral("bd") + t.toString(QStringLiteral("ddMMyyyy-HHmmss")) + suffix + QStringLiteral(".zip");
}

bool TF_Backup::Edit2KeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    ui::focusNext(Edit2);
    return true;
}

void TF_Backup::ZipWriter1Progress(qint64 done, qint64 total)
{
    const int pos = total > 0 ? int(done * 100 / total) : 100;
    if (pos > ProgressBar1->value()) ProgressBar1->setValue(pos); // forward only
}

void TF_Backup::BitBtn1Click()
{
    if (m_running) return; // one backup at a time
    const QDateTime now = Clock::instance().now(); // one reading names the archive

    if (!config::isFolderText(Edit2->text())) {
        ui::message(this, QStringLiteral("Termine o DESTINO com o simbolo \"\\\" se for local ou \"/\" se for em rede!"));
        return;
    }
    const QString database = Edit1->text().trimmed() + QStringLiteral("BD.GDB");
    if (!QFileInfo(database).isFile()) {
        ui::message(this, QStringLiteral("Erro - Banco de dados não encontrado no archive de ORIGEM"));
        return;
    }

    const QString destination = Edit2->text().trimmed();
    m_running = true;
    BitBtn1->setEnabled(false);
    ProgressBar1->setValue(0);
    QString archive;
    try {
        QDir().mkpath(destination); // a failure shows as the archive's
        safecopy::Request p;
        p.databaseFile = database;
        p.folder = destination;
        p.archiveName = [now](int n) { return archiveName(now, n); };
        p.connection = connection;
        p.progress = [this](qint64 done, qint64 total) { ZipWriter1Progress(done, total); };
        archive = safecopy::copy(p);
    } catch (const std::exception&) {
        archive.clear();
    }
    m_running = false;
    BitBtn1->setEnabled(true);
    if (archive.isEmpty()) {
        ui::message(this, QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado!"));
        return;
    }
    m_last = archive;
    ui::message(this, QStringLiteral("Backup efetuado com sucesso"));
    ProgressBar1->setValue(0);
}

void TF_Backup::reject()
{
    if (!m_running) QDialog::reject();
}

void TF_Backup::closeEvent(QCloseEvent* e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
