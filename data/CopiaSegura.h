#pragma once
// A consistent copy of a live database file into a zip archive.
//
// Copying the file as it lies on disk while workstations write to it can catch half-written
// pages. Instead the engine is asked to freeze the main file (ALTER DATABASE BEGIN BACKUP):
// from then on it writes every change into a delta file beside it, so the main file holds
// exactly what was committed before the freeze, and the copy is taken from it. The copy's
// header still says "frozen"; that flag is cleared in the copied bytes, so the archived file
// opens as a database of its own. END BACKUP merges the delta back.
#include "data/Engine.h"

#include <QString>

#include <functional>
#include <memory>

namespace copia {

// The physical-backup state that a database file's header page carries.
enum class EstadoArquivo { Normal, Congelado, Fundindo, NaoEBanco };
EstadoArquivo estadoDoArquivo(const QString& file);

// Clears the backup state in bytes [offset, offset + n) of a copy of a database file
// (only the header page's flags are touched).
void normalizarCabecalho(char* data, qint64 offset, qint64 n);

// The main file frozen while the object lives. The connection given (the program's own) is
// used when the freeze it makes shows in this file's header; otherwise a connection of its
// own is opened to the file. Throws db::Error when the file cannot be frozen.
class Congelamento {
public:
    Congelamento(const QString& file, db::Database* connection);
    ~Congelamento();
    Congelamento(const Congelamento&) = delete;
    Congelamento& operator=(const Congelamento&) = delete;
    // Ends the freeze; throws db::Error when the engine refuses.
    void terminar();

private:
    bool congelar(db::Database* d);
    QString m_file;
    db::Database* m_db = nullptr;
    std::unique_ptr<db::Database> m_own;
};

struct Pedido {
    QString arquivoBanco;                    // the database file to copy
    QString pasta;                           // destination folder text; the archive name is appended to it
    std::function<QString(int n)> nomeArquivo; // archive name, and the ones tried after it
    QString nomeEntrada = QStringLiteral("BD.GDB");
    db::Database* conexao = nullptr;         // the program's connection, when it has one
    // Called on the calling thread with the bytes read so far and the total; the copy waits for it.
    std::function<void(qint64 feito, qint64 total)> progresso;
};

// Freezes, writes the archive on a worker thread while the caller's event loop keeps running
// (the window repaints; progress arrives on the calling thread), ends the freeze.
// Returns the archive's path; throws std::runtime_error (db::Error) on any failure,
// leaving no archive under a final name.
QString copiar(const Pedido& p);

} // namespace copia
