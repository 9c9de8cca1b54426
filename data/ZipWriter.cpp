#include "data/ZipWriter.h"
#include "common/ArchiveName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipw {
namespace {

// ---- the entry, read from the caller's stream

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

// ---- the archive, written straight into the staging file (libzip would write a temporary
// file of its own beside it, which nobody holds and nobody would remove after a kill)

struct SinkState {
    int fd;
    zip_error_t error;
};

zip_int64_t sinkCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<SinkState*>(userdata);
    auto failed = [s](int zipError) {
        zip_error_set(&s->error, zipError, errno);
        return zip_int64_t(-1);
    };
    switch (cmd) {
    case ZIP_SOURCE_STAT: // a new archive: nothing there to read
        zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
        if (::ftruncate(s->fd, 0) != 0 || ::lseek(s->fd, 0, SEEK_SET) < 0) return failed(ZIP_ER_WRITE);
        return 0;
    case ZIP_SOURCE_WRITE: {
        const char* p = static_cast<const char*>(data);
        zip_uint64_t done = 0;
        while (done < len) {
            const ssize_t n = ::write(s->fd, p + done, size_t(len - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed(ZIP_ER_WRITE);
            done += zip_uint64_t(n);
        }
        return zip_int64_t(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
        if (!args) return -1;
        if (::lseek(s->fd, off_t(args->offset), args->whence) < 0) return failed(ZIP_ER_SEEK);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
        return at < 0 ? failed(ZIP_ER_TELL) : zip_int64_t(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE: return ::fsync(s->fd) == 0 ? 0 : failed(ZIP_ER_WRITE);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

QString zipErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }
QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A lock on the whole file that belongs to the open file itself (not to the process): it goes
// with the last descriptor, whichever way the writer ends, and reaches other machines through
// network file systems that carry locks.
bool lockWhole(int fd, bool wait)
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "." + a backup archive's name + "." + six letters or digits; the older writers also left
// libzip's own temporary file, with six more.
bool isStagingName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^\\.(bd[0-9]{8}-[0-9]{6}(?:-[0-9]+)?\\.zip)\\.[A-Za-z0-9]{6}(?:\\.[A-Za-z0-9]{6})?$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() && archive::timeOf(m.captured(1)).isValid();
}

// What this writer puts first in a staging file: nothing yet, or a zip archive's signature.
bool beginsAsOurs(int fd)
{
    char head[2] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    return n == 0 || (n == 2 && head[0] == 'P' && head[1] == 'K');
}

// The hidden file the archive is written into, created private and locked for its whole life.
class Staging {
public:
    ~Staging()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool create(const QString& folder, const QString& archiveName, QString* error)
    {
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString suffix;
            for (int i = 0; i < 6; ++i) suffix += QChar::fromLatin1(kLetters[QRandomGenerator::global()->bounded(62)]);
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.") + archiveName + u'.' + suffix);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                *error = systemText(errno);
                return false;
            }
            // Between its creation and its lock another writer's clean-up may have taken it for
            // abandoned: then it is no longer at its path, and another one is made.
            if (lockWhole(fd, true) && sameFile(fd, path)) {
                m_fd = fd;
                m_path = path;
                return true;
            }
            ::close(fd);
        }
        *error = QStringLiteral("não foi possível criar um arquivo temporário em %1").arg(folder);
        return false;
    }
    void remove()
    {
        if (!m_path.isEmpty()) ::unlink(m_path.constData());
        m_path.clear();
    }
    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    void placed() { m_path.clear(); }

private:
    int m_fd = -1;
    QByteArray m_path;
};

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

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int removeAbandoned(const QString& folder, QStringList* removed)
{
    int count = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isStagingName(name)) continue;
        const QString path = folder + u'/' + name;
        const QByteArray file = QFile::encodeName(path);
        const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                          beginsAsOurs(fd);
        // Held by its writer: still being written. Taken: nobody will finish it.
        if (ours && lockWhole(fd, false) && sameFile(fd, file) && ::unlink(file.constData()) == 0) {
            ++count;
            if (removed) removed->append(path);
        }
        ::close(fd);
    }
    return count;
}

QString writeNew(const QString& prefix, const std::function<QString(int n)>& nameFor, const Entry& entry, int level,
                 QString* error)
{
    // A hidden name of its own beside the archive, so the last step is a rename in one folder.
    const QFileInfo first(prefix + nameFor(1));
    const QString folder = first.absolutePath();
    Staging staging;
    if (!staging.create(folder, first.fileName(), error)) return {};
    auto fail = [&](const QString& why) {
        *error = why;
        staging.remove();
        return QString();
    };

    // Rights given to a group the archive cannot belong to would go to strangers.
    unsigned mode = entry.mode & 0770;
    if (entry.group >= 0) {
        struct stat st {};
        if (::fstat(staging.fd(), &st) != 0 || (st.st_gid != gid_t(entry.group) && ::fchown(staging.fd(), uid_t(-1), gid_t(entry.group)) != 0))
            mode &= 0700;
    }

    SinkState sink{staging.fd(), {}};
    zip_error_init(&sink.error);
    SourceState state{&entry, {}};
    zip_error_init(&state.error);
    const auto cleanUp = qScopeGuard([&] {
        zip_error_fini(&state.error);
        zip_error_fini(&sink.error);
    });
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* out = zip_source_function_create(sinkCallback, &sink, &openError);
    zip_t* za = out ? zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
    if (!za) {
        if (out) zip_source_free(out);
        const QString why = zipErrorText(&openError);
        zip_error_fini(&openError);
        return fail(why);
    }
    zip_error_fini(&openError);
    auto failOpen = [&](const QString& why) {
        zip_discard(za);
        return fail(why);
    };
    zip_source_t* src = zip_source_function(za, sourceCallback, &state);
    if (!src) return failOpen(zipErrorText(zip_get_error(za)));
    const zip_int64_t index = zip_file_add(za, entry.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        return failOpen(zipErrorText(zip_get_error(za)));
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level)) != 0 ||
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | mode) << 16) != 0)
        return failOpen(zipErrorText(zip_get_error(za)));
    if (zip_close(za) != 0) return failOpen(zipErrorText(zip_get_error(za)));

    QString why;
    if (entry.complete && !entry.complete(&why)) return fail(why);
    if (::fchmod(staging.fd(), mode_t(mode)) != 0 || ::fsync(staging.fd()) != 0) return fail(systemText(errno));

    for (int n = 1;; ++n) {
        const QString target = prefix + nameFor(n);
        const int rc = placeWithoutReplacing(staging.path(), QFile::encodeName(target));
        if (rc == 0) {
            staging.placed();
            syncFolder(folder);
            return target;
        }
        if (rc != EEXIST || n >= 1000) return fail(systemText(rc));
    }
}

} // namespace zipw
