#pragma once
// The configuration file as a test writes it: REDE with the database folder and the two backup
// folders, the option lines under OPCOES (each "KEY=VALUE"), and the version stamp of this program.
#include <QByteArray>
#include <QString>
#include <QStringList>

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
};

// The options every tab needs: the grid filled at start, both registers shown.
QStringList allRegisters(const QString& umNovoAposSalvar = {});
