#include "shell/db/Firebird.h"

#include <QRegularExpression>

namespace vb::db {

Firebird::IMaster *fbMaster()
{
    static Firebird::IMaster *master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IStatus *threadStatus()
{
    static thread_local Firebird::IStatus *status = fbMaster()->getStatus();
    return status;
}

void rollbackQuietly(Firebird::ITransaction *transaction)
{
    if (!transaction)
        return;
    Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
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
    QString text = QString::fromUtf8(buffer, qMin<qsizetype>(length, sizeof buffer - 1)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    const intptr_t *errors = st->getErrors();
    const int sqlCode = isc_sqlcode(errors);
    const long gdsCode = errors[0] == isc_arg_gds ? long(errors[1]) : 0;
    return DbError(prefix.isEmpty() ? text : prefix + text, sqlCode, gdsCode);
}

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
    return dpb;
}

qsizetype skipQuotedOrComment(const QString &text, qsizetype i)
{
    const qsizetype n = text.size();
    if (i >= n)
        return i;
    const QChar c = text[i];
    if (c == u'\'' || c == u'"') {
        // A doubled quote inside stays part of the literal.
        qsizetype j = i + 1;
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

static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

ParsedSql parseParameters(const QString &sql)
{
    ParsedSql parsed;
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        if (sql[i] == u':' && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype end = i + 2;
            while (end < n && isNameChar(sql[end]))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toUpper();
            parsed.positions.push_back(name);
            if (!parsed.names.contains(name))
                parsed.names << name;
            out += u'?';
            i = end;
            continue;
        }
        out += sql[i];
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

    auto finish = [&](qsizetype end) {
        if (start < 0)
            return;
        const QString text = script.mid(start, end - start).trimmed();
        const int line = int(QStringView(script).left(start).count(u'\n')) + 1;
        start = -1;
        const auto match = setTerm.match(text);
        if (match.hasMatch())
            terminator = match.captured(1);
        else
            statements.push_back({text, line});
    };

    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(script, i);
        const bool isComment = skipped != i && script[i] != u'\'' && script[i] != u'"';
        if (skipped != i) {
            if (!isComment && start < 0)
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
    finish(n);
    return statements;
}

PreparedStatement::~PreparedStatement()
{
    for (Firebird::IMessageMetadata *meta : {fetchOutput, bindInput}) {
        if (meta)
            meta->release();
    }
    if (input)
        input->release();
    if (output)
        output->release();
    if (statement)
        statement->release();
}

} // namespace vb::db
