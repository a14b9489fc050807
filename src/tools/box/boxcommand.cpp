/*
 * Carries out one camloom-box command: the argument count is checked, the file, key and value
 * texts become typed values, and then the box is opened and read or changed. What can be refused
 * from the arguments alone is refused before the box is opened. dump and get open it read-only;
 * put, delete and compact first pass the plain-file check and then open it for writing. Results go
 * to stdout, messages to stderr, and the number returned becomes the exit status.
 */
#include "boxcommand.h"

#include "boxjson.h"
#include "store/box.h"
#include "store/boxnotices.h"
#include "store/boxvalue.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sys/stat.h>

namespace camloom {

namespace {

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed at once, so that results on stdout and messages on stderr leave in the order they
    // were written, even when stdout is a buffered pipe.
    std::fflush(stream);
}

// Hands back the code it was given, so a caller can report and leave in one statement; run() also
// uses it only to print.
int fail(const QString &message, int code = BoxCommand::Failed)
{
    write(stderr, "camloom-box: " + message.toUtf8() + '\n');
    return code;
}

// Keys come from files that anyone may have written: keep control characters from reaching the terminal.
QByteArray printableKey(const BoxKey &key)
{
    QByteArray out;
    for (const char c : key.toString().toUtf8()) {
        // Doubling the backslash keeps escapes apart from keys that look like them: a tab prints
        // as \x09, while a key holding those four characters prints as \\x09. The casts to uchar
        // matter where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
        // below 0x20.
        if (c == '\\')
            out += "\\\\";
        else if (uchar(c) < 0x20 || c == 0x7f)
            out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// A box in the form the store's open calls take: an absolute folder, and the file name without its
// .box ending.
struct Target
{
    QString folder;
    QString name;
};

// Works on the path's text and does not look at the disk. In a current folder /tmp, both a.box and
// a give the folder /tmp and the name a. On failure the reason is left in error, which is
// otherwise untouched.
std::optional<Target> target(const QString &file, QString &error)
{
    QFileInfo info(file);
    QString name = info.fileName();
    if (name.endsWith(QLatin1String(".box")))
        name.chop(4);
    // Reached for a path that ends in a slash, and for a file called just .box, which has nothing
    // left once the ending is cut.
    if (name.isEmpty()) {
        error = QStringLiteral("no box named in %1").arg(file);
        return std::nullopt;
    }
    // The ending is matched by case above, so a.BOX keeps its ending and is refused here too.
    if (name != name.toLower()) {
        error = QStringLiteral("box file names are lower case: %1").arg(file);
        return std::nullopt;
    }
    return Target{info.absolutePath(), name};
}

// Either file is enough: a box that has only its .boxc file counts as existing.
bool boxExists(const Target &t)
{
    const QString base = t.folder + QLatin1Char('/') + t.name;
    return QFileInfo::exists(base + QStringLiteral(".box")) ||
           QFileInfo::exists(base + QStringLiteral(".boxc"));
}

// The commands that change a box write only to a plain file of their own: never through a link to
// somewhere else, never into a device or a pipe.
QString unsafeToChange(const Target &t)
{
    const QString base = t.folder + QLatin1Char('/') + t.name;
    for (const QString &path : {base + QStringLiteral(".box"), base + QStringLiteral(".boxc")}) {
        struct stat st;
        // lstat() describes the link itself, where stat() would follow it and report the type of
        // its target. A file that is not there is passed over, so put can go on with a new box.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("will not change %1: it is a symbolic link").arg(path);
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("will not change %1: it is not a regular file").arg(path);
    }
    return {};
}

// result() blocks until the store has finished, so the process does not exit with a write still
// under way and the status tells how the write ended.
int finish(const QFuture<BoxResult> &future)
{
    const BoxResult result = future.result();
    return result.ok() ? BoxCommand::Done : fail(result.message);
}

} // namespace

QByteArray BoxCommand::usage()
{
    return "usage: camloom-box dump FILE\n"
           "       camloom-box get FILE KEY\n"
           "       camloom-box put FILE KEY VALUE\n"
           "       camloom-box delete FILE KEY\n"
           "       camloom-box compact FILE\n"
           "FILE is a box's data file, such as ~/Documents/Camloom/settings.box.\n"
           "KEY is a text key; int:N names an integer key and text:K a text key that starts with a prefix.\n"
           "VALUE is null, bool:true, bool:false, int:N, double:X or text:T.\n"
           "dump prints key<TAB>type byte<TAB>value per live entry; values are printed as JSON.\n"
           "dump and get only read: damage is reported on stderr with exit status 4, after what could be\n"
           "read was printed. put, delete and compact repair a damaged file, keeping a copy of it beside "
           "it.\n";
}

// The text: prefix keeps every text reachable as a key: int:5 is the integer key 5, while
// text:int:5 is the text key int:5.
std::optional<BoxKey> BoxCommand::parseKey(const QString &text)
{
    if (text.startsWith(QLatin1String("int:"))) {
        bool ok = false;
        // toUInt() fails on an empty, negative or too large number, so int:-1 and int:4294967296
        // are refused instead of wrapping to another key.
        const uint id = text.mid(4).toUInt(&ok);
        return ok ? std::optional<BoxKey>(BoxKey(quint32(id))) : std::nullopt;
    }
    if (text.startsWith(QLatin1String("text:")))
        return BoxKey(text.mid(5));
    return BoxKey(text);
}

// An empty optional means that the text is no value; null comes back as a filled optional holding
// the store's own null, so the two stay apart. A bare word has no prefix and is refused, which
// makes the caller choose the type.
std::optional<QVariant> BoxCommand::parseValue(const QString &text)
{
    if (text == QLatin1String("null"))
        return BoxValue::null();
    if (text == QLatin1String("bool:true"))
        return QVariant(true);
    if (text == QLatin1String("bool:false"))
        return QVariant(false);
    bool ok = false;
    if (text.startsWith(QLatin1String("int:"))) {
        // Held as qint64, so int:1 and double:1 reach the store as different types. A number
        // outside the 64-bit range is refused.
        const qint64 v = text.mid(4).toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant::fromValue(v)) : std::nullopt;
    }
    if (text.startsWith(QLatin1String("double:"))) {
        const double v = text.mid(7).toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant::fromValue(v)) : std::nullopt;
    }
    // Nothing after the prefix is a valid value too: the empty text.
    if (text.startsWith(QLatin1String("text:")))
        return QVariant(text.mid(5));
    return std::nullopt;
}

int BoxCommand::run(const QStringList &arguments)
{
    // value(0) gives an empty string when there are no arguments; it matches no command and so
    // leads to the usage text.
    const QString command = arguments.value(0);
    // The counts include the command word, so put FILE KEY VALUE is 4, and -1 marks an unknown
    // command. A count of 3 or more also tells the code below that there is a key to parse.
    const qsizetype expected = command == QLatin1String("dump") || command == QLatin1String("compact") ? 2
                               : command == QLatin1String("get") || command == QLatin1String("delete") ? 3
                               : command == QLatin1String("put")                                       ? 4
                                                                                                       : -1;
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        write(stdout, usage());
        return Done;
    }
    if (expected < 0 || arguments.size() != expected) {
        write(stderr, usage());
        return Usage;
    }

    QString error;
    const std::optional<Target> where = target(arguments[1], error);
    if (!where)
        return fail(error, Usage);
    std::optional<BoxKey> key;
    if (expected >= 3) {
        key = parseKey(arguments[2]);
        if (!key)
            return fail(QStringLiteral("not a key: %1").arg(arguments[2]), Usage);
    }
    std::optional<QVariant> value;
    if (command == QLatin1String("put")) {
        value = parseValue(arguments[3]);
        if (!value)
            return fail(
                QStringLiteral("not a value: %1 (use null, bool:, int:, double: or text:)").arg(arguments[3]),
                Usage);
    } else if (!boxExists(*where)) {
        // put does not come this way, as it may name a box that has no file yet. For the other
        // commands a mistyped path ends here, before a box is opened.
        return fail(QStringLiteral("no box at %1").arg(arguments[1]));
    }

    // What this tool prints on stdout is for scripts; the store's own lines go to stderr.
    BoxNotices::setStream(BoxNotices::Stream::Error);
    const bool reading = command == QLatin1String("dump") || command == QLatin1String("get");
    if (!reading) {
        // Asked before the box is opened for writing, so a refusal leaves its files as they were.
        if (const QString refused = unsafeToChange(*where); !refused.isEmpty())
            return fail(refused);
    }
    const Box::Opened opened =
        reading ? Box::openReadOnly(where->folder, where->name) : Box::open(where->folder, where->name);
    if (!opened.result.ok()) {
        // A lock has a status of its own, so a script can tell a busy box from one that failed to
        // open.
        if (opened.result.error == BoxResult::Error::Locked)
            return fail(
                QStringLiteral("%1 is in use by another process (is Camloom running?)").arg(arguments[1]),
                InUse);
        return fail(opened.result.message);
    }
    Box &box = *opened.box;

    if (reading) {
        int code = Done;
        if (command == QLatin1String("dump")) {
            QByteArray out;
            for (const BoxKey &k : box.keys()) {
                // The key was listed by this same box a moment ago, so its entry is taken to be
                // there.
                const Box::Entry entry = *box.entry(k);
                out += printableKey(k) + '\t' + QByteArray::number(entry.type) + '\t' +
                       BoxJson::format(entry.value) + '\n';
            }
            // Written in one piece before the report's lines, so the readable entries come out
            // ahead of the messages about damage.
            write(stdout, out);
        } else if (const std::optional<Box::Entry> entry = box.entry(*key)) {
            write(stdout, BoxJson::format(entry->value) + '\n');
        } else {
            code = fail(QStringLiteral("no entry for key %1").arg(QString::fromUtf8(printableKey(*key))));
        }
        for (const QString &line : opened.report.lines())
            fail(line);
        // Damage replaces only a successful status: get for an absent key in a damaged box prints
        // the report as well, but returns 1 and not 4.
        return code == Done && !opened.report.isClean() ? Damaged : code;
    }
    if (command == QLatin1String("put"))
        return finish(box.put(*key, *value));
    if (command == QLatin1String("delete")) {
        // Asked first, so that deleting an absent key is reported as a failure and changes
        // nothing.
        if (!box.contains(*key))
            return fail(QStringLiteral("no entry for key %1").arg(QString::fromUtf8(printableKey(*key))));
        return finish(box.remove(*key));
    }
    // Only compact can get this far, since the count check turned unknown commands away.
    return finish(box.compact());
}

} // namespace camloom
