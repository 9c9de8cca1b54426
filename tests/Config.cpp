/*
 * Turns a Config into the INI text the program reads and writes it as corvantaCFG.ini in a folder.
 * The sections come in the order REDE, OPCOES, DADOS, each line ending in CRLF.
 */
#include "tests/Config.h"
#include "common/Funcoes.h"
#include "tests/TestFiles.h"

QByteArray Config::text() const
{
    QByteArray t = "[REDE]\r\nCAMINHO=" + m_caminho.toLatin1() + "\r\nORIGEM_BACKUP=" + m_origem.toLatin1() +
                   "\r\nDESTINO_BACKUP=" + m_destino.toLatin1() + "\r\n";
    for (const QString& r : m_rede) t += r.toLatin1() + "\r\n";
    t += "[OPCOES]\r\n";
    for (const QString& o : m_options) t += o.toLatin1() + "\r\n";
    // Only a null version falls back to VersaoPrograma(); versao("") writes an empty VERSAO.
    return t + "[DADOS]\r\nVERSAO=" + (m_versao.isNull() ? VersaoPrograma() : m_versao).toLatin1() + "\r\n";
}

void Config::writeTo(const QString& folder) const
{
    // Works whether or not the folder ends in a slash.
    spit(folder + (folder.endsWith(u'/') ? "" : "/") + QStringLiteral("corvantaCFG.ini"), text());
}

QStringList allRegisters(const QString& umNovoAposSalvar)
{
    return {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T", "UM_NOVO_APOS_SALVAR=" + umNovoAposSalvar};
}
