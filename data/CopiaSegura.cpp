#include "data/CopiaSegura.h"
#include "data/Schema.h"
#include "toolkit/ZipWriter.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace copia {
namespace {

// The header page (page 0): its type byte, and the 16-bit flags word with the backup state.
constexpr qint64 kTipoPagina = 0;
constexpr unsigned char kPaginaCabecalho = 1;
constexpr qint64 kFlags = 42;
constexpr quint16 kMascaraBackup = 0x0C00;
constexpr quint16 kCongelado = 0x0400;
constexpr quint16 kFundindo = 0x0800;

void executar(db::Database* d, const char* sql)
{
    db::Transaction t(d);
    t.start();
    try {
        db::executeImmediate(&t, QString::fromLatin1(sql));
        t.commit();
    } catch (...) {
        if (t.active()) t.rollback();
        throw;
    }
}

} // namespace

EstadoArquivo estadoDoArquivo(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return EstadoArquivo::NaoEBanco;
    const QByteArray h = f.read(kFlags + 2);
    if (h.size() < kFlags + 2 || static_cast<unsigned char>(h[kTipoPagina]) != kPaginaCabecalho)
        return EstadoArquivo::NaoEBanco;
    const quint16 flags = quint16(static_cast<unsigned char>(h[kFlags]) | (static_cast<unsigned char>(h[kFlags + 1]) << 8));
    switch (flags & kMascaraBackup) {
    case 0: return EstadoArquivo::Normal;
    case kCongelado: return EstadoArquivo::Congelado;
    case kFundindo: return EstadoArquivo::Fundindo;
    default: return EstadoArquivo::NaoEBanco;
    }
}

void normalizarCabecalho(char* data, qint64 offset, qint64 n)
{
    // The flags word is little-endian; the state bits are all in its high byte.
    const qint64 at = kFlags + 1;
    if (at >= offset && at < offset + n) data[at - offset] = char(static_cast<unsigned char>(data[at - offset]) & ~(kMascaraBackup >> 8));
}

Congelamento::Congelamento(const QString& file, db::Database* connection) : m_file(file)
{
    if (estadoDoArquivo(file) != EstadoArquivo::Normal)
        throw db::Error(QStringLiteral("%1 is not a database in its normal state").arg(file));
    if (connection && connection->connected() && congelar(connection)) {
        m_db = connection;
        return;
    }
    m_own = std::make_unique<db::Database>();
    m_own->databaseName = file;
    m_own->params = schema::connectParams();
    m_own->connect();
    if (!congelar(m_own.get())) {
        m_own->close();
        throw db::Error(QStringLiteral("the freeze does not show in %1").arg(file));
    }
    m_db = m_own.get();
}

// True when the freeze made through d is this file's; a freeze of another file is undone.
bool Congelamento::congelar(db::Database* d)
{
    executar(d, "ALTER DATABASE BEGIN BACKUP");
    if (estadoDoArquivo(m_file) == EstadoArquivo::Congelado) return true;
    executar(d, "ALTER DATABASE END BACKUP");
    return false;
}

void Congelamento::terminar()
{
    if (!m_db) return;
    db::Database* d = m_db;
    m_db = nullptr;
    executar(d, "ALTER DATABASE END BACKUP");
    if (m_own) m_own->close();
}

Congelamento::~Congelamento()
{
    try {
        terminar();
    } catch (const std::exception&) {
        // Left frozen: the engine keeps writing to the delta, and the next freeze reports it.
    }
}

QString copiar(const Pedido& p)
{
    Congelamento gelo(p.arquivoBanco, p.conexao);

    const int fd = ::open(QFile::encodeName(p.arquivoBanco).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw db::Error(QStringLiteral("cannot read %1").arg(p.arquivoBanco));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const QFileInfo info(p.arquivoBanco);
    // Frozen, the main file does not grow: its size now is the copy's.
    const qint64 total = info.size();

    std::atomic<qint64> lido{0};
    zipw::Entry entry;
    entry.name = p.nomeEntrada;
    entry.size = total;
    entry.mtime = info.lastModified().toSecsSinceEpoch();

    QObject receptor;
    const qint64 passo = std::max<qint64>(total / 200, 1 << 16); // no flood of repaints
    qint64 avisado = 0;
    entry.read = [&](char* buf, qint64 max) -> qint64 {
        const qint64 pos = lido.load();
        const qint64 want = std::min(max, total - pos);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, buf + got, size_t(want - got), off_t(pos + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1; // shorter than it was: not the file we froze
            got += n;
        }
        normalizarCabecalho(buf, pos, got);
        lido.store(pos + got);
        if (p.progresso && (pos + got - avisado >= passo || pos + got == total)) {
            avisado = pos + got;
            const qint64 feito = avisado;
            // Waits for the window to take it: the bar never lags behind the bytes read.
            QMetaObject::invokeMethod(&receptor, [&p, feito, total] { p.progresso(feito, total); },
                                      Qt::BlockingQueuedConnection);
        }
        return got;
    };

    QString caminho, erro;
    QEventLoop loop;
    std::thread worker([&] {
        caminho = zipw::writeNew(p.pasta, p.nomeArquivo, entry, 9, &erro);
        QMetaObject::invokeMethod(&receptor, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(); // the window that asked keeps its own button off meanwhile
    worker.join();
    ::close(fd);

    gelo.terminar();
    if (caminho.isEmpty()) throw db::Error(erro);
    return caminho;
}

} // namespace copia
