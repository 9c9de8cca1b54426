#pragma once
// The program as a test starts it: a configuration file written by a builder, the program over
// a copy of a test database, and the keyboard as a user types. Every GUI test uses these.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "tests/ScriptedPrompter.h"
#include "tests/TestDb.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The configuration file: REDE with the database folder and the two backup folders, the
// option lines under OPCOES (each "KEY=VALUE"), and the version stamp of this program.
class Config {
public:
    explicit Config(QString caminho = {}) : m_caminho(std::move(caminho)) {}
    Config& caminho(const QString& c) { m_caminho = c; return *this; }
    Config& origem(const QString& o) { m_origem = o; return *this; }
    Config& destino(const QString& d) { m_destino = d; return *this; }
    Config& options(const QStringList& lines) { m_options = lines; return *this; }
    Config& option(const QString& line) { m_options << line; return *this; }
    Config& versao(const QString& v) { m_versao = v; return *this; }
    // A further REDE key, after the three above.
    Config& rede(const QString& key, const QString& value) { m_rede << key + u'=' + value; return *this; }
    QByteArray text() const;
    void writeTo(const QString& folder) const; // as corvantaCFG.ini

private:
    QString m_caminho;
    QString m_origem = QStringLiteral("/o/");
    QString m_destino = QStringLiteral("/d/");
    QStringList m_rede, m_options;
    QString m_versao;
    bool m_versaoSet = false;
    friend class ProgramRun;
};

// The options every tab needs: the grid filled at start, both registers shown.
QStringList allRegisters(const QString& umNovoAposSalvar = {});

// The program started in a folder of its own (its /opt/corvanta-qx), with the configuration
// given, shown and exposed. The database the configuration names is the caller's.
class ProgramRun {
public:
    explicit ProgramRun(const Config& config, bool waitExposed = true);
    // Only the folder, no configuration file written (a start without one).
    static std::unique_ptr<ProgramRun> withoutConfig();
    ~ProgramRun();

    Program& program() { return *m_program; }
    TF_Principal& w() { return *m_program->F_Principal; }
    TDM& dm() { return *m_program->DM; }
    QString folder() const { return m_dir.path() + u'/'; }
    QString ini() const { return folder() + QStringLiteral("corvantaCFG.ini"); }
    // Ends the program as closing its window does, keeping the folder.
    void end() { m_program.reset(); }
    // Starts it again over the same folder.
    void restart(bool waitExposed = true);

private:
    ProgramRun() = default;
    QTemporaryDir m_dir;
    std::unique_ptr<Program> m_program;
};

// The keyboard. Key presses go to the control that has the focus, as a user's do.
namespace keys {
QWidget* focus();
// Types text one character (code point) at a time, then presses nothing else.
void typeText(const QString& text);
// Types text, then Enter.
void typeLine(const QString& text);
void enter();
} // namespace keys
