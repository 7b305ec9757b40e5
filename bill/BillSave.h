#pragma once

#include "shell/Errors.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <memory>

namespace vb {
class RecordSet;
namespace db {
class Connection;
class Query;
}
}

namespace vb::bill {

// A digest of a stored bill, header and lines, taken from what a window holds or from the
// database, so that a save can tell whether another workstation changed the bill meanwhile.
// The order of the lines does not count. An empty digest means no stored bill.
class BillDigest
{
public:
    // The current header record and every line of the set, as loaded.
    static QByteArray ofSets(const RecordSet &header, const RecordSet &lines);
    // The stored bill: the header row on its current row and the lines query, opened.
    static QByteArray ofQueries(db::Query &header, db::Query &lines);
};

// Another workstation changed or deleted the bill since this window loaded it. The text says
// what cancelling does then: it loads the stored bill, or leaves a bill that is gone.
class BillConflict : public VendralError
{
public:
    explicit BillConflict(bool deleted);
    static QString changedText();
    static QString deletedText();
};

// A new bill's number is a stored bill's already: saving it would replace another bill.
class BillNumberTaken : public VendralError
{
public:
    explicit BillNumberTaken(const QString &number);
};

// Replaces a whole bill in one transaction of the writing connection: the stored bill (after
// checking that it is still the one loaded) goes, the header and every line with a product are
// inserted. Statements are prepared once and reused for every line and every save.
class BillSaver
{
public:
    explicit BillSaver(db::Connection &writing);
    ~BillSaver();

    // Saves the current header and the lines; accountDate is written as ACC_DATE of both. loaded is
    // the digest of the bill as this window loaded it (empty for a new bill). Returns the digest
    // of what was written. Throws BillConflict when the stored bill is not the loaded one,
    // BillNumberTaken when a bill not loaded from the database meets a stored one of its number,
    // DbError when the database refuses; whichever, nothing is written.
    QByteArray save(RecordSet &header, RecordSet &lines, const QDate &accountDate, const QByteArray &loaded);
    // The last save found the bill stored as an earlier save of this window sent it, whose commit
    // got no answer: that commit had reached the database, and the bill was saved.
    bool foundUnconfirmedSave() const { return m_foundUnconfirmed; }

private:
    struct Statements;
    void prepare();
    QByteArray saveOnce(RecordSet &header, RecordSet &lines, const QString &accountDate, const QByteArray &loaded);

    db::Connection &m_writing;
    std::unique_ptr<Statements> m_statements;
    QByteArray m_unconfirmed;   // what a save sent when its commit got no answer
    bool m_foundUnconfirmed = false;
};

} // namespace vb::bill
