#include "tests/Fixture.h"
#include "common/Funcoes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

QByteArray Config::text() const
{
    QByteArray t = "[REDE]\r\nCAMINHO=" + m_caminho.toLatin1() + "\r\nORIGEM_BACKUP=" + m_origem.toLatin1() +
                   "\r\nDESTINO_BACKUP=" + m_destino.toLatin1() + "\r\n";
    for (const QString& r : m_rede) t += r.toLatin1() + "\r\n";
    t += "[OPCOES]\r\n";
    for (const QString& o : m_options) t += o.toLatin1() + "\r\n";
    return t + "[DADOS]\r\nVERSAO=" + (m_versao.isNull() ? VersaoPrograma() : m_versao).toLatin1() + "\r\n";
}

void Config::writeTo(const QString& folder) const
{
    spit(folder + (folder.endsWith(u'/') ? "" : "/") + QStringLiteral("corvantaCFG.ini"), text());
}

QStringList allRegisters(const QString& umNovoAposSalvar)
{
    return {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T", "UM_NOVO_APOS_SALVAR=" + umNovoAposSalvar};
}

ProgramRun::ProgramRun(const Config& config, bool waitExposed)
{
    config.writeTo(folder());
    restart(waitExposed);
}

std::unique_ptr<ProgramRun> ProgramRun::withoutConfig()
{
    std::unique_ptr<ProgramRun> r(new ProgramRun);
    r->restart(false);
    return r;
}

ProgramRun::~ProgramRun() = default;

void ProgramRun::restart(bool waitExposed)
{
    m_program.reset();
    m_program = std::make_unique<Program>(folder());
    m_program->F_Principal->show();
    if (waitExposed && !QTest::qWaitForWindowExposed(m_program->F_Principal.get())) qWarning("window not exposed");
}

namespace keys {

QWidget* focus() { return QApplication::focusWidget(); }

void typeText(const QString& text)
{
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        // ASCII characters carry their key code, as a keyboard gives them; the rest none.
        const int key = cp < 128 ? int(QChar(cp).toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
        QApplication::sendEvent(focus(), &press);
        QApplication::sendEvent(focus(), &release);
    }
}

void enter() { QTest::keyClick(focus(), Qt::Key_Return); }

void typeLine(const QString& text)
{
    typeText(text);
    enter();
}

} // namespace keys
