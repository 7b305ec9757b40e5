/*
 * Starts the Firebird client, translates its errors, builds login parameters and scans SQL text
 * for the connection layer. Code here reaches the client through fbMaster(), whose first call
 * loads the interface and sets the flag behind clientStarted(). parseParameters() and
 * splitScript() walk their text once from left to right and let skipQuotedOrComment() jump over
 * literals, quoted names and comments, so a colon or terminator inside these does not count.
 */
#include "shell/db/Firebird.h"

#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace vb::db {

namespace {
std::atomic<bool> g_clientStarted{false};
}

Firebird::IMaster *fbMaster()
{
    // The static makes the start happen once, even when several threads come here together. The
    // flag is set before the call, so another thread may see true while the client is still
    // starting.
    static Firebird::IMaster *master = [] {
        g_clientStarted = true;
        return Firebird::fb_get_master_interface();
    }();
    return master;
}

bool clientStarted() { return g_clientStarted; }

// Without a usable UTF-8 locale the thread keeps its own, and m_utf8 stays null so that the
// destructor does nothing. The object must die on the thread that made it, since uselocale() acts
// on the calling thread.
Utf8FileNames::Utf8FileNames()
{
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0))
        return;
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        // newlocale() takes over its base when it succeeds and leaves it to the caller when it
        // fails. So each name tried gets a fresh duplicate, freed here only on failure. The
        // duplicate keeps the thread's other categories, such as number formats.
        locale_t base = duplocale(uselocale(locale_t(nullptr)));
        if (!base)
            return;
        locale_t utf8 = newlocale(LC_CTYPE_MASK, name, base);
        if (!utf8) {
            freelocale(base);
            continue;
        }
        m_utf8 = utf8;
        // This may be the special handle of the global locale, which can be put back but must not
        // be freed.
        m_previous = uselocale(utf8);
        return;
    }
}

Utf8FileNames::~Utf8FileNames()
{
    if (!m_utf8)
        return;
    // The thread has to leave the locale before it is freed.
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_utf8));
}

// The object keeps the last failure, so a caller must init() it before a new call, as fbCall()
// does.
Firebird::IStatus *threadStatus()
{
    static thread_local Firebird::IStatus *status = fbMaster()->getStatus();
    return status;
}

void rollbackQuietly(Firebird::ITransaction *transaction)
{
    if (!transaction)
        return;
    // A status of its own: the thread's may still hold the failure being reported.
    Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
    // A successful rollback also releases the interface; after a failed one the object is still
    // there and needs release(). Either way the caller's pointer is dead afterwards.
    transaction->rollback(&status);
    if (status.getState() & Firebird::IStatus::STATE_ERRORS)
        transaction->release();
    status.dispose();
}

DbError toDbError(const Firebird::IStatus *status, const QString &prefix)
{
    auto *st = const_cast<Firebird::IStatus *>(status);
    char buffer[2048];
    const unsigned length = fbMaster()->getUtilInterface()->formatStatus(buffer, sizeof buffer, st);
    // The cap of 2047 keeps the read inside the buffer whatever length was returned.
    QString text = QString::fromUtf8(buffer, qMin<qsizetype>(length, sizeof buffer - 1)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("未知的資料庫錯誤");
    const intptr_t *errors = st->getErrors();
    const int sqlCode = isc_sqlcode(errors);
    const long gdsCode = errors[0] == isc_arg_gds ? long(errors[1]) : 0;
    std::vector<long> codes;
    // The vector is a list of tags, each followed by its values. The step must match the tag, or a
    // value would be read as a tag: a number argument of 0 would look like isc_arg_end and hide
    // the codes behind it.
    for (const intptr_t *p = errors; *p != isc_arg_end;) {
        switch (*p) {
        case isc_arg_gds:
            codes.push_back(long(p[1]));
            p += 2;
            break;
        case isc_arg_cstring:   // length and pointer
            p += 3;
            break;
        default:                // one value: a number, a string, an SQL state
            p += 2;
            break;
        }
    }
    // The prefix is joined as it is, so it must bring its own separator.
    return DbError(prefix.isEmpty() ? text : prefix + text, sqlCode, gdsCode, std::move(codes));
}

// The caller owns the returned builder and must dispose of it.
Firebird::IXpbBuilder *newLoginDpb(Firebird::ThrowStatusWrapper *status, const ConnectionSettings &settings)
{
    Firebird::IXpbBuilder *dpb =
        fbMaster()->getUtilInterface()->getXpbBuilder(status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    // File names and the login travel as UTF-8 whatever the system's locale.
    dpb->insertTag(status, isc_dpb_utf8_filename);
    if (!settings.user.isEmpty())
        dpb->insertString(status, isc_dpb_user_name, settings.user.toUtf8().constData());
    if (!settings.password.isEmpty())
        dpb->insertString(status, isc_dpb_password, settings.password.toUtf8().constData());
    dpb->insertString(status, isc_dpb_lc_ctype, "UTF8");
    dpb->insertInt(status, isc_dpb_sql_dialect, 3);
    // Without it a server that accepts and never answers holds the caller for minutes.
    if (settings.isServer() && settings.connectTimeout > 0)
        dpb->insertInt(status, isc_dpb_connect_timeout, settings.connectTimeout);
    return dpb;
}

// Chinese characters count as letters, so ":單號" is a parameter, while ":1" is not: digits and '$'
// may only follow.
static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

qsizetype skipQuotedOrComment(const QString &text, qsizetype i)
{
    const qsizetype n = text.size();
    if (i >= n)
        return i;
    // The look at the character before the q matters to splitScript(), which steps through names
    // one character at a time: the Q of SEQ must not open such a literal.
    const QChar c = text[i];
    // q'<text>' with a delimiter of the writer's choice; brackets close with their partner.
    if ((c == u'q' || c == u'Q') && i + 2 < n && text[i + 1] == u'\'' && (i == 0 || !isNameChar(text[i - 1]))) {
        const QChar open = text[i + 2];
        const QChar close = open == u'(' ? u')' : open == u'[' ? u']' : open == u'{' ? u'}' : open == u'<' ? u'>' : open;
        // In q'(it's)' the quote at index 5 follows a 't', not the closing bracket, so the scan
        // goes on to index 7 and returns 9.
        for (qsizetype j = i + 3; j + 1 < n; ++j) {
            if (text[j] == close && text[j + 1] == u'\'')
                return j + 2;
        }
        return n;
    }
    if (c == u'\'' || c == u'"') {
        // A doubled quote inside stays part of the literal.
        qsizetype j = i + 1;
        // In 'it''s' the pair at 3 and 4 is jumped over, and the quote at 6 ends the literal: the
        // result is 7.
        while (j < n) {
            if (text[j] == c) {
                if (j + 1 < n && text[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
        const qsizetype end = text.indexOf(u'\n', i + 2);
        return end < 0 ? n : end + 1;
    }
    if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
        const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

namespace {

// A text bound as a search pattern may be longer than the column it is matched against; the
// server would cut it to the column's length and refuse it, so the slot is widened to the
// longest text a parameter can hold (in UTF8 characters).
const QLatin1String kPatternParameter("CAST(? AS VARCHAR(8191) CHARACTER SET UTF8)");

// Expects upper-case words. WITH and TO count only after their partner, since both occur
// elsewhere.
bool isPatternOperator(const QString &previous, const QString &last)
{
    return last == QLatin1String("LIKE") || last == QLatin1String("CONTAINING") ||
           last == QLatin1String("STARTING") ||
           (last == QLatin1String("WITH") && previous == QLatin1String("STARTING")) ||
           (last == QLatin1String("TO") && previous == QLatin1String("SIMILAR"));
}

bool isComment(const QString &text, qsizetype i, qsizetype skipped)
{
    return skipped != i && (text[i] == u'-' || text[i] == u'/');
}

} // namespace

ParsedSql parseParameters(const QString &sql)
{
    ParsedSql parsed;
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    // A definition (CREATE/ALTER/RECREATE) takes no parameters: a ':NAME' in it is a variable of
    // its body. In EXECUTE BLOCK only the header before the top-level AS has parameters.
    bool definition = false;
    bool block = false;
    int words = 0;
    int depth = 0;
    QString previous, last;   // the last two words, while nothing but blanks and comments follow
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            if (!isComment(sql, i, skipped)) {
                previous.clear();
                last.clear();
            }
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (isNameStart(c)) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            const QString word = sql.mid(i, end - i).toUpper();
            out += QStringView(sql).mid(i, end - i);
            i = end;
            ++words;
            if (words == 1) {
                definition = word == QLatin1String("CREATE") || word == QLatin1String("ALTER") ||
                             word == QLatin1String("RECREATE");
                parsed.execute = word == QLatin1String("EXECUTE");
            } else if (words == 2 && parsed.execute && word == QLatin1String("BLOCK")) {
                block = true;
            }
            // The depth test passes over the AS of a CAST inside the header's parentheses. The
            // rest is copied unchanged and the scan stops; for a definition that happens at its
            // first word.
            if (definition || (block && depth == 0 && word == QLatin1String("AS"))) {
                out += QStringView(sql).mid(i);
                break;
            }
            // Query::begin() gives such a statement a transaction of its own, because the shared
            // reader is read-only.
            if (last == QLatin1String("WITH") && word == QLatin1String("LOCK"))
                parsed.locksRows = true;
            previous = last;
            last = word;
            continue;
        }
        if (c == u':' && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype end = i + 2;
            while (end < n && isNameChar(sql[end]))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toUpper();
            // One entry per "?", repeats included: ":a, :b, :A" gives positions A, B, A but names
            // A, B, so one value serves both places.
            parsed.positions.push_back(name);
            if (!parsed.names.contains(name))
                parsed.names << name;
            // "LIKE :P" gets the cast, "= :P" a plain "?". So does LIKE UPPER(:P), where the
            // parenthesis has cleared the words.
            if (isPatternOperator(previous, last))
                out += kPatternParameter;
            else
                out += u'?';
            previous.clear();
            last.clear();
            i = end;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (!c.isSpace()) {
            previous.clear();
            last.clear();
        }
        out += c;
        ++i;
    }
    parsed.text = out.toUtf8();
    return parsed;
}

std::vector<ScriptStatement> splitScript(const QString &script)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::vector<ScriptStatement> statements;
    QString terminator = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype start = -1;   // first character of the statement that is not blank or comment
    qsizetype i = 0;

    // Ends the statement before `end`, which excludes the terminator. With no start there was
    // nothing but blanks and comments, and nothing is added.
    auto finish = [&](qsizetype end) {
        if (start < 0)
            return;
        const QString text = script.mid(start, end - start).trimmed();
        const int line = int(QStringView(script).left(start).count(u'\n')) + 1;
        start = -1;
        // With ';' in force, "SET TERM ^ ;" yields the text "SET TERM ^" and makes '^' the
        // terminator; "SET TERM ; ^" later restores ';'.
        const auto match = setTerm.match(text);
        if (match.hasMatch())
            terminator = match.captured(1);
        else
            statements.push_back({text, line});
    };

    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(script, i);
        if (skipped != i) {
            // A literal can start a statement, a comment cannot; a comment after the start stays
            // in the text.
            if (!isComment(script, i, skipped) && start < 0)
                start = i;
            i = skipped;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            const qsizetype length = terminator.size();   // finish() may change the terminator
            finish(i);
            i += length;
            continue;
        }
        if (start < 0 && !script[i].isSpace())
            start = i;
        ++i;
    }
    // The last statement may lack its terminator.
    finish(n);
    return statements;
}

// Drops the struct's one reference to each object. bindInput is null when no parameter was ever
// bound. A copied struct would release them twice; the cache holds these by unique_ptr.
PreparedStatement::~PreparedStatement()
{
    if (bindInput)
        bindInput->release();
    if (input)
        input->release();
    if (output)
        output->release();
    if (statement)
        statement->release();
}

} // namespace vb::db
