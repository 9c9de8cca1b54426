/*
 * Reads back zip archives through libzip. entries lists each entry's name, sizes and method, and
 * extract streams one named entry into a file in 1 MiB chunks, reporting libzip's or the file's
 * error text. Each call opens and discards its own archive handle, so the two share no state and
 * may be called in any order.
 */
#include "tests/ZipReader.h"

#include <QFile>

#include <zip.h>

namespace zipw {
namespace {
QString zipErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }
} // namespace

QList<EntryInfo> entries(const QString& archive, QString* error)
{
    QList<EntryInfo> out;
    int zerr = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency when opening, so a damaged archive
    // fails here.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!za) {
        if (error) *error = QStringLiteral("cannot open %1 (libzip error %2)").arg(archive).arg(zerr);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // An entry whose details cannot be read is skipped, so the list can be shorter than n.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) continue;
        out.append({QString::fromUtf8(st.name), qint64(st.size), qint64(st.comp_size), int(st.comp_method)});
    }
    zip_discard(za);
    return out;
}

bool extract(const QString& archive, const QString& entry, const QString& to, QString* error)
{
    auto failed = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &zerr);
    if (!za) return failed(QStringLiteral("cannot open %1 (libzip error %2)").arg(archive).arg(zerr));
    zip_file_t* zf = zip_fopen(za, entry.toUtf8().constData(), 0);
    if (!zf) {
        const QString why = zipErrorText(zip_get_error(za));
        zip_discard(za);
        return failed(why);
    }
    QFile out(to);
    bool ok = out.open(QIODevice::WriteOnly);
    // Kept for when opening failed; later failures overwrite it.
    QString why = out.errorString();
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (ok) {
        const zip_int64_t n = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
        if (n < 0) {
            why = zipErrorText(zip_file_get_error(zf)); // a bad checksum shows here
            ok = false;
        } else if (n == 0) {
            // Zero bytes read marks the entry's end.
            break;
        } else if (out.write(buf.constData(), n) != n) {
            why = out.errorString();
            ok = false;
        }
    }
    zip_fclose(zf);
    zip_discard(za);
    // A failed copy leaves whatever was written in the output file.
    return ok ? true : failed(why);
}

} // namespace zipw
