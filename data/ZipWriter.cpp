#include "data/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipw {
namespace {

struct SourceState {
    const Entry* entry;
    zip_error_t error;
};

zip_int64_t sourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<SourceState*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->entry->read(static_cast<char*>(data), qint64(len));
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, EIO);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->entry->size);
        st->mtime = time_t(s->entry->mtime);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

QString zipErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

// Gives the finished file at `from` the name `to` unless a file has that name already.
// Returns 0, EEXIST, or another errno.
int placeWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // File systems without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Neither (some network shares): test, then rename; the gap is the file system's.
    if (QFileInfo::exists(QFile::decodeName(to))) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

QString writeNew(const QString& prefix, const std::function<QString(int n)>& nameFor, const Entry& entry, int level,
                 QString* error)
{
    // A hidden name of its own beside the archive, so the last step is a rename in one folder.
    const QFileInfo first(prefix + nameFor(1));
    QTemporaryFile staging(first.absolutePath() + QStringLiteral("/.") + first.fileName() + QStringLiteral(".XXXXXX"));
    if (!staging.open()) {
        *error = staging.errorString();
        return {};
    }
    staging.close();
    const QByteArray stagingName = QFile::encodeName(staging.fileName());

    int zerr = 0;
    zip_t* za = zip_open(stagingName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        *error = zipErrorText(&e);
        zip_error_fini(&e);
        return {};
    }
    SourceState state{&entry, {}};
    zip_error_init(&state.error);
    auto fail = [&](const QString& why) {
        *error = why;
        zip_discard(za);
        zip_error_fini(&state.error);
        return QString();
    };
    zip_source_t* src = zip_source_function(za, sourceCallback, &state);
    if (!src) return fail(zipErrorText(zip_get_error(za)));
    const zip_int64_t index = zip_file_add(za, entry.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        return fail(zipErrorText(zip_get_error(za)));
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level)) != 0)
        return fail(zipErrorText(zip_get_error(za)));
    if (zip_close(za) != 0) return fail(zipErrorText(zip_get_error(za)));
    zip_error_fini(&state.error);
    // The temporary file was private to this user; the archive gets an ordinary file's rights.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(stagingName.constData(), 0666 & ~mask);

    for (int n = 1;; ++n) {
        const QString target = prefix + nameFor(n);
        const int rc = placeWithoutReplacing(stagingName, QFile::encodeName(target));
        if (rc == 0) return target;
        if (rc != EEXIST || n >= 1000) {
            *error = QString::fromLocal8Bit(std::strerror(rc));
            return {};
        }
    }
}

} // namespace zipw
