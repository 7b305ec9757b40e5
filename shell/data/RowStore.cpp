/*
 * Packs rows of typed values into shared memory blocks and reads them back. A row is a null
 * bitmap, then eight bytes for each number or integer slot, then each text behind its length; it
 * does not describe itself, so it can be read only with the slot kinds it was packed with. A
 * Builder gathers one row and finish() copies it into space from allocate(), while pack() feeds a
 * kept builder from field values. Rows are not freed singly: row pointers and text views hold
 * until clear() or the end of the store.
 */
#include "shell/data/RowStore.h"

#include "shell/Errors.h"
#include "shell/Text.h"
#include "shell/data/FieldValue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vb {

namespace {
constexpr std::size_t ChunkSize = 256 * 1024;

// Lengths below 128 take one byte, below 16 KiB two; longer texts a marker and four bytes.
constexpr std::size_t LongestText = 0xffffffffu;

// Must agree with writePrefix(): finish() reserves space by this size and then writes without
// checking.
std::size_t prefixSize(std::size_t len)
{
    return len < 0x80 ? 1 : (len < 0x4000 ? 2 : 5);
}

// The first byte tells the form: below 0x80 it is the length itself, from 0x80 to 0xbf it carries
// the upper six bits, and 0xc0 announces four bytes. A length of 300 (0x12c) is written as 0x81
// 0x2c.
unsigned char *writePrefix(unsigned char *p, std::size_t len)
{
    if (len < 0x80) {
        *p++ = static_cast<unsigned char>(len);
    } else if (len < 0x4000) {
        *p++ = static_cast<unsigned char>(0x80 | (len >> 8));
        *p++ = static_cast<unsigned char>(len & 0xff);
    } else {
        *p++ = 0xc0;
        const auto wide = static_cast<std::uint32_t>(len);
        // Copied bytewise, because a prefix can start at any address.
        std::memcpy(p, &wide, 4);
        p += 4;
    }
    return p;
}

const unsigned char *readPrefix(const unsigned char *p, std::size_t &len)
{
    const unsigned char b = *p++;
    if (b < 0x80) {
        len = b;
    } else if (b < 0xc0) {
        // For 0x81 0x2c this gives 1 * 256 + 44 = 300.
        len = (std::size_t(b & 0x3f) << 8) | *p++;
    } else {
        std::uint32_t wide;
        std::memcpy(&wide, p, 4);
        len = wide;
        p += 4;
    }
    return p;
}
} // namespace

// Stands for a row of any length; its parts are reached by offsets from bytes.
struct RowStore::Row { unsigned char bytes[1]; };

RowStore::RowStore(std::vector<Kind> kinds) : m_kinds(std::move(kinds))
{
    // For a text slot the index is its place among the texts, for the others its place among the
    // eight-byte values. Text, Number, Text, Integer gives 0, 0, 1, 1.
    m_fixedIndex.resize(m_kinds.size());
    int fixed = 0;
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        if (m_kinds[i] == Kind::Text) {
            m_fixedIndex[i] = int(m_textSlots.size());
            m_textSlots.push_back(int(i));
        } else {
            m_fixedIndex[i] = fixed++;
            (m_kinds[i] == Kind::Number ? m_numberSlots : m_integerSlots).push_back(int(i));
        }
    }
    // One bit a slot, rounded up: 9 slots take 2 bytes.
    m_nullBytes = (m_kinds.size() + 7) / 8;
    m_fixedBytes = 8 * std::size_t(fixed);
}

RowStore::~RowStore() = default;

unsigned char *RowStore::allocate(std::size_t size)
{
    if (size > m_left) {
        // A row above 64 KiB that does not fit gets a block of exactly its size, and the shared
        // chunk stays in use. Only smaller rows start a new chunk, so less than 64 KiB is left
        // unused at the end of an old one.
        const std::size_t chunk = size > ChunkSize / 4 ? size : ChunkSize;
        m_chunks.emplace_back(new unsigned char[chunk]);
        m_reserved += chunk;
        if (chunk == size) {
            return m_chunks.back().get();   // an outsized row gets a block of its own
        }
        m_free = m_chunks.back().get();
        m_left = chunk;
    }
    unsigned char *p = m_free;
    m_free += size;
    m_left -= size;
    return p;
}

void RowStore::clear()
{
    m_chunks.clear();
    m_free = nullptr;
    // With nothing left, the next allocate() takes a new chunk and does not write into the freed
    // one.
    m_left = 0;
    m_reserved = 0;
}

RowStore::Builder::Builder(RowStore &store)
    : m_store(store), m_null(store.m_nullBytes, 0xff), m_fixed(store.m_fixedBytes / 8, 0),
      m_texts(store.m_textSlots.size())
{
}

void RowStore::Builder::setNull(int slot)
{
    // Slot 10 is bit 2 of byte 1. The text view is dropped too, so finish() writes a length of 0
    // for it.
    m_null[size_t(slot) / 8] |= static_cast<unsigned char>(1u << (slot % 8));
    if (m_store.m_kinds[size_t(slot)] == Kind::Text) {
        m_texts[size_t(m_store.m_fixedIndex[size_t(slot)])] = {};
    }
}

void RowStore::Builder::setNumber(int slot, double value)
{
    m_null[size_t(slot) / 8] &= static_cast<unsigned char>(~(1u << (slot % 8)));
    // The double's bits are stored unchanged in the eight-byte cell.
    std::memcpy(&m_fixed[size_t(m_store.m_fixedIndex[size_t(slot)])], &value, 8);
}

void RowStore::Builder::setInteger(int slot, qint64 value)
{
    m_null[size_t(slot) / 8] &= static_cast<unsigned char>(~(1u << (slot % 8)));
    m_fixed[size_t(m_store.m_fixedIndex[size_t(slot)])] = value;
}

void RowStore::Builder::setText(int slot, std::string_view utf8)
{
    m_null[size_t(slot) / 8] &= static_cast<unsigned char>(~(1u << (slot % 8)));
    // Only the view is kept; its bytes must stay in place until finish().
    m_texts[size_t(m_store.m_fixedIndex[size_t(slot)])] = utf8;
}

const RowStore::Row *RowStore::Builder::finish()
{
    // The size is known and the lengths are checked before any space is taken, so a refused row
    // uses none.
    std::size_t size = m_store.m_nullBytes + m_store.m_fixedBytes;
    for (const auto &t : m_texts) {
        if (t.size() > LongestText) {
            throw VendralError(QStringLiteral("文字超過 4 GB，無法存放..!"));
        }
        size += prefixSize(t.size()) + t.size();
    }
    unsigned char *p = m_store.allocate(size);
    unsigned char *const start = p;
    std::memcpy(p, m_null.data(), m_null.size());
    p += m_null.size();
    if (!m_fixed.empty()) {
        std::memcpy(p, m_fixed.data(), m_store.m_fixedBytes);
        p += m_store.m_fixedBytes;
    }
    for (auto &t : m_texts) {
        // A null text still gets its zero length, because text() finds a slot by counting
        // prefixes.
        p = writePrefix(p, t.size());
        if (!t.empty()) {
            std::memcpy(p, t.data(), t.size());
            p += t.size();
        }
        t = {};
    }
    // Every slot is null again for the next row. The eight-byte values keep their old content, so
    // a reader must ask isNull() before trusting a number.
    std::fill(m_null.begin(), m_null.end(), 0xff);
    return reinterpret_cast<const Row *>(start);
}

const RowStore::Row *RowStore::pack(const std::vector<FieldValue> &values, const std::vector<int> &valueOf)
{
    if (!m_packer) {
        m_packer = std::make_unique<Builder>(*this);
    }
    try {
        return packWith(*m_packer, values, valueOf);
    } catch (...) {
        m_packer.reset();   // a refused row leaves nothing behind for the next
        throw;
    }
}

const RowStore::Row *RowStore::packWith(Builder &b, const std::vector<FieldValue> &values, const std::vector<int> &valueOf)
{
    // valueOf gives the index in values for each slot. The second filling cannot run short, since
    // textRoom() adds up the same worst case that fillBuilder() checks. It must set every text
    // again, because resizing may move the buffer under the earlier views.
    if (!fillBuilder(b, values, valueOf)) {
        // Texts longer than any row's before: the buffer grows once and the row is filled anew.
        m_utf8.resize(textRoom(values, valueOf));
        fillBuilder(b, values, valueOf);
    }
    return b.finish();
}

// All texts go into one reused buffer, whose views stay valid until finish(); false when the
// buffer is too small for them (nothing is valid then, the builder is to be filled again).
// Slot by slot of each kind: no slot's kind is asked for every row.
bool RowStore::fillBuilder(Builder &b, const std::vector<FieldValue> &values, const std::vector<int> &valueOf)
{
    char *out = m_utf8.data();
    char *const end = out + m_utf8.size();
    for (const int slot : m_textSlots) {
        const FieldValue &v = values[size_t(valueOf[size_t(slot)])];
        if (v.null) {
            continue;   // the builder starts every row with all slots null
        }
        // A UTF-16 unit takes at most three bytes in UTF-8, so 20 units need 60 free bytes here
        // even if plain ASCII then fills only 20.
        if (std::size_t(end - out) < 3 * std::size_t(v.text.size())) {
            return false;
        }
        char *const start = out;
        out = writeUtf8(out, v.text);
        b.setText(slot, std::string_view(start, std::size_t(out - start)));
    }
    for (const int slot : m_numberSlots) {
        if (const FieldValue &v = values[size_t(valueOf[size_t(slot)])]; !v.null) {
            b.setNumber(slot, v.number);
        }
    }
    for (const int slot : m_integerSlots) {
        if (const FieldValue &v = values[size_t(valueOf[size_t(slot)])]; !v.null) {
            b.setInteger(slot, v.integer);
        }
    }
    return true;
}

std::size_t RowStore::textRoom(const std::vector<FieldValue> &values, const std::vector<int> &valueOf) const
{
    std::size_t room = 0;
    for (const int slot : m_textSlots) {
        if (const FieldValue &v = values[size_t(valueOf[size_t(slot)])]; !v.null) {
            room += 3 * std::size_t(v.text.size());
        }
    }
    return room;
}

const RowStore::Row *RowStore::copy(const Row *row)
{
    // The size is worked out with this store's slot kinds, so the row must have the same layout.
    const std::size_t size = rowBytes(row);
    unsigned char *p = allocate(size);
    std::memcpy(p, row->bytes, size);
    return reinterpret_cast<const Row *>(p);
}

bool RowStore::isNull(const Row *row, int slot) const
{
    return (row->bytes[size_t(slot) / 8] >> (slot % 8)) & 1u;
}

double RowStore::number(const Row *row, int slot) const
{
    // Either getter may be used on both numeric kinds. Each converts only from the other kind, so
    // the two do not call each other endlessly.
    if (m_kinds[size_t(slot)] == Kind::Integer) {
        return double(integer(row, slot));
    }
    double v;
    std::memcpy(&v, row->bytes + fixedOffset(slot), 8);
    return v;
}

qint64 RowStore::integer(const Row *row, int slot) const
{
    if (m_kinds[size_t(slot)] == Kind::Number) {
        // The fraction is cut off: 2.9 gives 2.
        return qint64(number(row, slot));
    }
    qint64 v;
    std::memcpy(&v, row->bytes + fixedOffset(slot), 8);
    return v;
}

std::string_view RowStore::text(const Row *row, int slot) const
{
    const unsigned char *p = row->bytes + m_nullBytes + m_fixedBytes;
    const int target = m_fixedIndex[size_t(slot)];
    std::size_t len = 0;
    // The third text is reached by stepping over two. The loop has no other end, so slot must be a
    // text slot.
    for (int i = 0;; ++i) {
        p = readPrefix(p, len);
        if (i == target) {
            return std::string_view(reinterpret_cast<const char *>(p), len);
        }
        p += len;
    }
}

QVariant RowStore::value(const Row *row, int slot) const
{
    if (isNull(row, slot)) {
        return {};
    }
    switch (m_kinds[size_t(slot)]) {
    case Kind::Text: {
        const auto t = text(row, slot);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case Kind::Number: return number(row, slot);
    case Kind::Integer: return integer(row, slot);
    }
    return {};
}

std::size_t RowStore::rowBytes(const Row *row) const
{
    // No size is stored with a row; its end is found by stepping over all its texts.
    const unsigned char *p = row->bytes + m_nullBytes + m_fixedBytes;
    std::size_t len = 0;
    for (size_t i = 0; i < m_textSlots.size(); ++i) {
        p = readPrefix(p, len);
        p += len;
    }
    return std::size_t(p - row->bytes);
}

} // namespace vb
