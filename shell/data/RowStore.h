#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vb {

struct FieldValue;

// Compact storage of record-set rows. A row is one block of bytes in an arena:
// null bits, then 8 bytes per numeric slot, then each text slot as a length prefix (1, 2 or 5
// bytes) and its UTF-8 bytes. Rows are immutable: an edited record is packed anew and the old block stays until the
// store is cleared, which keeps the loaded image available for cancelling all changes.
class RowStore
{
public:
    struct Row;   // opaque
    enum class Kind : std::uint8_t { Text, Number, Integer };

    explicit RowStore(std::vector<Kind> kinds);
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    int slotCount() const { return int(m_kinds.size()); }
    Kind kind(int slot) const { return m_kinds[size_t(slot)]; }
    const std::vector<Kind> &kinds() const { return m_kinds; }

    // Fills one row slot by slot, in any order; unset slots are null.
    class Builder
    {
    public:
        explicit Builder(RowStore &store);
        void setNull(int slot);
        void setNumber(int slot, double value);
        void setInteger(int slot, qint64 value);
        void setText(int slot, std::string_view utf8);   // the bytes must live until finish()
        const Row *finish();

    private:
        RowStore &m_store;
        std::vector<unsigned char> m_null;
        std::vector<std::int64_t> m_fixed;
        std::vector<std::string_view> m_texts;
    };

    // A row whose slot s holds values[valueOf[s]], of the slot's kind; values no slot names
    // are left out.
    const Row *pack(const std::vector<FieldValue> &values, const std::vector<int> &valueOf);
    const Row *copy(const Row *row);                        // a row of another store with the same slots

    bool isNull(const Row *row, int slot) const;
    double number(const Row *row, int slot) const;
    qint64 integer(const Row *row, int slot) const;
    std::string_view text(const Row *row, int slot) const;
    QVariant value(const Row *row, int slot) const;
    std::size_t rowBytes(const Row *row) const;

    void clear();
    std::size_t bytesReserved() const { return m_reserved; }

private:
    unsigned char *allocate(std::size_t size);
    const Row *packWith(Builder &builder, const std::vector<FieldValue> &values, const std::vector<int> &valueOf);
    bool fillBuilder(Builder &builder, const std::vector<FieldValue> &values, const std::vector<int> &valueOf);
    std::size_t textRoom(const std::vector<FieldValue> &values, const std::vector<int> &valueOf) const;
    std::size_t fixedOffset(int slot) const { return m_nullBytes + 8 * std::size_t(m_fixedIndex[size_t(slot)]); }

    std::vector<Kind> m_kinds;
    std::vector<int> m_fixedIndex;   // slot -> position among numeric slots, or among text slots
    std::vector<int> m_textSlots;
    std::vector<int> m_numberSlots;
    std::vector<int> m_integerSlots;
    std::size_t m_nullBytes = 0;
    std::size_t m_fixedBytes = 0;
    // Reused by pack() from one row to the next.
    std::unique_ptr<Builder> m_packer;
    std::vector<char> m_utf8;
    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
    unsigned char *m_free = nullptr;
    std::size_t m_left = 0;
    std::size_t m_reserved = 0;
};

// A stored row and the bookmark that names its record for as long as the record exists: an
// edited record is packed anew under the same bookmark, and views address records by it.
struct RowRef
{
    const RowStore::Row *row = nullptr;
    std::uint32_t bookmark = 0;
};

} // namespace vb
