#include "common/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QList>
#include <QStringDecoder>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace ini {
namespace {

// The 0x80..0x9F block of Windows-1252; 0 where the code page leaves a hole.
constexpr char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

struct Line {
    QByteArray text;   // without its line ending
    QByteArray ending; // "\r\n", "\n" or empty for a last line without one
};

QList<Line> splitLines(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.append({data.mid(start), {}});
            break;
        }
        qsizetype end = nl;
        QByteArray ending("\n");
        if (end > start && data[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.append({data.mid(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

// Section name of a "[name]" line; nothing when the line is no section line.
std::optional<QString> sectionOf(const QString& line)
{
    const QString t = trimBlanks(line);
    if (t.size() >= 2 && t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) return trimBlanks(t.mid(1, close - 1));
    }
    return std::nullopt;
}

// Key name of a "key=value" line; nothing when it has no equals sign.
std::optional<QString> keyOf(const QString& line, QString* value = nullptr)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return std::nullopt;
    if (value) *value = trimBlanks(line.mid(eq + 1));
    return trimBlanks(line.left(eq));
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The file's text, as read: the program writes Windows-1252, but an editor of the system (nano)
// saves UTF-8, and read as Windows-1252 every accented letter of such a file would come out as
// two wrong ones. A file that is valid UTF-8 and has a byte beyond ASCII is UTF-8: a Windows-1252
// text with an accent is almost never valid UTF-8.
struct Text {
    bool utf8 = false;
    QList<Line> lines;
    QString decode(const QByteArray& line) const { return utf8 ? QString::fromUtf8(line) : fromCp1252(line); }
};

Text readText(QByteArray data)
{
    Text t;
    if (data.startsWith("\xEF\xBB\xBF")) {
        t.utf8 = true;
        data.remove(0, 3);
    } else {
        bool beyondAscii = false;
        for (char c : data)
            if (static_cast<unsigned char>(c) >= 0x80) {
                beyondAscii = true;
                break;
            }
        if (beyondAscii) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8.decode(data);
            t.utf8 = !utf8.hasError() && !decoded.isEmpty();
        }
    }
    t.lines = splitLines(data);
    return t;
}

} // namespace

QString fromCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}

QByteArray toCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] != 0 && kHigh[i] == u) mapped = static_cast<char>(0x80 + i);
        out.append(mapped);
    }
    return out;
}

bool holds(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r') return false;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return true;
    for (char16_t h : kHigh)
        if (h != 0 && h == u) return true;
    return false;
}

bool holds(const QString& text)
{
    for (QChar c : text)
        if (!holds(c)) return false;
    return true;
}

bool exists(const QString& path) { return QFileInfo(path).isFile(); }

QString read(const QString& path, const QString& section, const QString& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const Text file = readText(f.readAll());
    bool inSection = false;
    for (const Line& l : file.lines) {
        const QString text = file.decode(l.text);
        if (const auto sec = sectionOf(text)) {
            inSection = sameName(*sec, section);
            continue;
        }
        if (!inSection) continue;
        QString value;
        const auto k = keyOf(text, &value);
        if (k && sameName(*k, key)) return value.left(kMaxValue);
    }
    return {};
}

namespace {

[[noreturn]] void failWrite(const QString& path, const QString& why)
{
    throw WriteError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, why).toStdString());
}

// The file as it stands, empty when there is none; one that cannot be read or written fails.
QByteArray readExisting(const QString& path)
{
    QByteArray data;
    QFileInfo info(path);
    if (info.exists()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) failWrite(path, f.errorString());
        data = f.readAll();
        if (!info.isWritable()) failWrite(path, QStringLiteral("o arquivo é somente leitura"));
    }
    return data;
}

// A UTF-8 file is written back in Windows-1252, the program's own code page, unless a line
// of it holds what that code page cannot (it would be lost): then it stays UTF-8. True for UTF-8.
bool keepUtf8(Text& file)
{
    QList<Line>& lines = file.lines;
    bool utf8 = false;
    if (file.utf8) {
        for (Line& l : lines) {
            const QString text = QString::fromUtf8(l.text);
            if (!holds(text)) utf8 = true;
        }
        if (!utf8)
            for (Line& l : lines) l.text = toCp1252(QString::fromUtf8(l.text));
    }
    return utf8;
}

// New lines follow the file's own line endings; a new file gets the Windows ones.
QByteArray lineEnding(const QList<Line>& lines)
{
    QByteArray eol("\r\n");
    for (const Line& l : lines)
        if (!l.ending.isEmpty()) { eol = l.ending; break; }
    return eol;
}

// The key's line put in place: over the key's own line in the first matching section, else at
// the end of that section, else in a new section at the end of the file.
void placeKey(QList<Line>& lines, bool utf8, const QByteArray& eol, const QString& section, const QString& key,
              const QByteArray& keyLine, const QByteArray& sectionHeader)
{
    qsizetype sectionLine = -1, lastInSection = -1, keyAt = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = utf8 ? QString::fromUtf8(lines[i].text) : fromCp1252(lines[i].text);
        if (const auto sec = sectionOf(text)) {
            if (inSection) break; // the first matching section is the one written
            inSection = sameName(*sec, section);
            if (inSection) sectionLine = lastInSection = i;
            continue;
        }
        if (!inSection) continue;
        if (!trimBlanks(text).isEmpty()) lastInSection = i;
        const auto k = keyOf(text);
        if (k && sameName(*k, key)) {
            keyAt = i;
            break;
        }
    }

    auto ensureEnding = [&](qsizetype i) {
        if (i >= 0 && lines[i].ending.isEmpty()) lines[i].ending = eol;
    };
    if (keyAt >= 0) {
        lines[keyAt].text = keyLine;
    } else if (sectionLine >= 0) {
        ensureEnding(lastInSection);
        lines.insert(lastInSection + 1, {keyLine, eol});
    } else {
        ensureEnding(lines.size() - 1);
        lines.append({sectionHeader, eol});
        lines.append({keyLine, eol});
    }
}

// Written beside and renamed over, so a failed write never leaves half a file.
void replaceFile(const QString& path, const QByteArray& out)
{
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    QSaveFile sf(path);
    sf.setDirectWriteFallback(true);
    if (!sf.open(QIODevice::WriteOnly)) failWrite(path, sf.errorString());
    if (sf.write(out) != out.size()) failWrite(path, sf.errorString());
    if (existed && sf.handle() >= 0) {
        // The new file takes the old one's owner, group and mode: a file of an ordinary user
        // rewritten by root stays that user's, a read-only one stays read-only. The owner
        // first, since changing it may clear the set-id bits of the mode.
        if (::fchown(sf.handle(), old.st_uid, old.st_gid) != 0) {
            // Not allowed to give it away (an ordinary user): keep at least the group if we may.
            [[maybe_unused]] const int r = ::fchown(sf.handle(), uid_t(-1), old.st_gid);
        }
        ::fchmod(sf.handle(), old.st_mode & 07777);
    }
    if (!sf.commit()) failWrite(path, sf.errorString());
}

} // namespace

void write(const QString& path, const QString& section, const QString& key, const QString& value)
{
    // Written as '?', or split over two lines, the value would be read back as another text.
    if (!holds(key) || !holds(value) || !holds(section))
        failWrite(path, QStringLiteral("o valor \"%1\" tem caracteres que o arquivo não pode guardar").arg(value));

    Text file = readText(readExisting(path));
    const bool utf8 = keepUtf8(file);
    auto encode = [utf8](const QString& text) { return utf8 ? text.toUtf8() : toCp1252(text); };
    placeKey(file.lines, utf8, lineEnding(file.lines), section, key, encode(key + u'=' + value),
             encode(u'[' + section + u']'));

    QByteArray out;
    for (const Line& l : file.lines) out += l.text + l.ending;
    replaceFile(path, out);
}

} // namespace ini
