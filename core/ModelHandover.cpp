/*
 * Copies the model between threads field by field, through a registry that says where each field
 * lives. Each ModelVariable adds its runs to the registry at start-up, which numbers the fields in
 * order of registration; after that, a field number means the same field in every thread, and only
 * the address function decides whose copy is touched. ModelSnapshot compares the calling thread's
 * model with its own kept copy and yields ModelChanges, which another thread writes into its model
 * by applyToModel. The order numbers on the changes decide which of two competing writes survives.
 */
#include "ModelHandover.h"

#include "DataModel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// One run of fields of a registered variable, placed among all the model's fields.
struct Run
{
    void *(*address)(); // the calling thread's copy of the variable
    std::size_t offset;
    std::size_t elementSize;
    int count;
    bool text;
    int firstField;
    std::size_t firstByte; // in a snapshot's bytes (runs of numbers and flags)
    int firstText;         // in a snapshot's texts
};

// Filled while the program starts, before anything reads it; read only from then on.
struct Registry
{
    std::vector<const char *> names;
    std::vector<void (*)()> resets;
    std::vector<Run> runs;
    // One entry per field, holding the index of its run, so a field number leads to its memory
    // without a search.
    std::vector<int> runOfField;
    std::size_t bytes = 0;
    int texts = 0;
};

// Built on the first call, so a ModelVariable constructed during static initialisation finds it
// ready whatever the order of the source files.
Registry &registry()
{
    static Registry r;
    return r;
}

unsigned char *fieldsOf(const Run &run)
{
    return static_cast<unsigned char *>(run.address()) + run.offset;
}

QString *textsOf(const Run &run)
{
    return reinterpret_cast<QString *>(fieldsOf(run));
}

// Most runs are one number or flag: compared without a call.
bool sameBytes(const unsigned char *a, const unsigned char *b, std::size_t size)
{
    // The bytes are copied into whole words because the snapshot's buffer packs runs without
    // alignment; reading them through a cast pointer would be undefined.
    const auto same = [a, b](auto word) {
        decltype(word) other;
        std::memcpy(&word, a, sizeof word);
        std::memcpy(&other, b, sizeof other);
        return word == other;
    };
    switch (size) {
    case 1:
        return *a == *b;
    case 2:
        return same(uint16_t());
    case 4:
        return same(uint32_t());
    case 8:
        return same(uint64_t());
    default:
        return std::memcmp(a, b, size) == 0;
    }
}

bool sameText(const QString &a, const QString &b)
{
    // Texts handed over share their data: most compare without looking at a character.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

ModelVariable::ModelVariable(const char *name, void *(*address)(), void (*reset)(), std::size_t size,
                             const std::vector<ModelFieldRun> &runs)
{
    // A byte left out would never cross; one in two runs would cross twice.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const ModelFieldRun &f : runs)
        spans.emplace_back(f.offset, f.elementSize * size_t(f.count));
    std::sort(spans.begin(), spans.end());
    std::size_t end = 0;
    // Sorted by offset, the runs must join end to end. For a size of 8, two 2-byte elements at 0
    // and one 4-byte element at 4 move end from 0 to 4 to 8. A gap, an overlap or unregistered
    // padding sets end to size + 1, and the check below throws.
    for (const auto &[at, bytes] : spans)
        end = at == end ? at + bytes : size + 1;
    if (end != size)
        throw std::logic_error(std::string("the fields of ") + name + " do not cover it");

    Registry &r = registry();
    r.names.push_back(name);
    r.resets.push_back(reset);
    for (const ModelFieldRun &f : runs) {
        // ModelChanges carries a number in a uint64_t, so a wider element could not travel.
        if (!f.text && f.elementSize > sizeof(uint64_t))
            throw std::logic_error(std::string("a field of ") + name + " is wider than 8 bytes");
        // The field entries go in before the run: with 5 fields known and 3 added, the size is 8
        // and firstField becomes 8 - 3 = 5. Swapping the two statements would shift the numbering.
        r.runOfField.insert(r.runOfField.end(), size_t(f.count), int(r.runs.size()));
        r.runs.push_back({address, f.offset, f.elementSize, f.count, f.text,
                          int(r.runOfField.size()) - f.count, r.bytes, r.texts});
        if (f.text)
            r.texts += f.count;
        else
            r.bytes += f.elementSize * size_t(f.count);
    }
}

std::vector<const char *> HandedOverVariables()
{
    return registry().names;
}

void ResetModelVariables()
{
    for (auto reset : registry().resets)
        reset();
}

int ModelChanges::fieldCount()
{
    return int(registry().runOfField.size());
}

ModelChanges ModelChanges::whole()
{
    ModelChanges changes;
    for (const Run &run : registry().runs) {
        if (run.text) {
            const QString *model = textsOf(run);
            for (int e = 0; e < run.count; ++e)
                changes.m_texts.push_back({run.firstField + e, model[e], 0});
        } else {
            const unsigned char *model = fieldsOf(run);
            for (int e = 0; e < run.count; ++e) {
                Value v{run.firstField + e, 0, 0};
                std::memcpy(&v.bytes, model + size_t(e) * run.elementSize, run.elementSize);
                changes.m_values.push_back(v);
            }
        }
    }
    return changes;
}

namespace {

// Copies back the leading bytes exactly as they were read from memory, so the machine's byte order
// plays no part. Field 6 in a run of 2-byte elements that starts at field 5 lands 2 bytes into the
// run.
void writeValue(const Registry &r, int field, uint64_t bytes)
{
    const Run &run = r.runs[size_t(r.runOfField[size_t(field)])];
    std::memcpy(fieldsOf(run) + size_t(field - run.firstField) * run.elementSize, &bytes, run.elementSize);
}

void writeText(const Registry &r, int field, const QString &text)
{
    const Run &run = r.runs[size_t(r.runOfField[size_t(field)])];
    textsOf(run)[field - run.firstField] = text;
}

} // namespace

void ModelChanges::applyToModel() const
{
    const Registry &r = registry();
    for (const Value &v : m_values)
        writeValue(r, v.field, v.bytes);
    for (const Text &t : m_texts)
        writeText(r, t.field, t.text);
}

void ModelChanges::setOrder(uint64_t order)
{
    for (Value &v : m_values)
        v.order = order;
    for (Text &t : m_texts)
        t.order = order;
}

void ModelChanges::setOrders(const std::vector<uint64_t> &newest)
{
    // A field beyond the end of newest has no known window change yet and gets 0.
    const auto of = [&newest](int field) {
        return size_t(field) < newest.size() ? newest[size_t(field)] : 0;
    };
    for (Value &v : m_values)
        v.order = of(v.field);
    for (Text &t : m_texts)
        t.order = of(t.field);
}

void ModelChanges::recordOrders(std::vector<uint64_t> &newest) const
{
    newest.resize(size_t(fieldCount()), 0);
    for (const Value &v : m_values)
        newest[size_t(v.field)] = v.order;
    for (const Text &t : m_texts)
        newest[size_t(t.field)] = t.order;
}

ModelChanges ModelChanges::applyToModel(std::vector<uint64_t> &newest) const
{
    newest.resize(size_t(fieldCount()), 0);
    const auto takes = [&newest](int field, uint64_t order) {
        // An equal number passes: with newest at 5, a change numbered 4 is dropped, 5 is written,
        // and 6 is written and raises the entry to 6.
        if (order < newest[size_t(field)])
            return false;
        newest[size_t(field)] = order;
        return true;
    };
    const Registry &r = registry();
    ModelChanges written;
    for (const Value &v : m_values) {
        if (!takes(v.field, v.order))
            continue;
        writeValue(r, v.field, v.bytes);
        written.m_values.push_back(v);
    }
    for (const Text &t : m_texts) {
        if (!takes(t.field, t.order))
            continue;
        writeText(r, t.field, t.text);
        written.m_texts.push_back(t);
    }
    return written;
}

ModelSnapshot ModelSnapshot::capture()
{
    const Registry &r = registry();
    ModelSnapshot s;
    s.m_bytes.resize(r.bytes);
    s.m_texts.resize(size_t(r.texts));
    for (const Run &run : r.runs) {
        if (run.text) {
            const QString *model = textsOf(run);
            std::copy(model, model + run.count, s.m_texts.begin() + run.firstText);
        } else {
            std::memcpy(s.m_bytes.data() + run.firstByte, fieldsOf(run), run.elementSize * size_t(run.count));
        }
    }
    return s;
}

// A null snapshot has nothing to compare with, so the first call takes the whole model. Later
// calls update the kept copy along with each reported field, so the same difference is not
// reported twice. The order numbers are left at 0 for setOrder or setOrders to fill.
ModelChanges ModelSnapshot::takeChanges()
{
    if (isNull()) {
        *this = capture();
        return ModelChanges::whole();
    }
    ModelChanges changes;
    for (const Run &run : registry().runs) {
        if (run.text) {
            const QString *model = textsOf(run);
            QString *kept = m_texts.data() + run.firstText;
            for (int e = 0; e < run.count; ++e) {
                if (sameText(model[e], kept[e]))
                    continue;
                kept[e] = model[e];
                changes.m_texts.push_back({run.firstField + e, model[e], 0});
            }
            continue;
        }
        // A variable that did not change costs this one comparison.
        const unsigned char *model = fieldsOf(run);
        unsigned char *kept = m_bytes.data() + run.firstByte;
        const std::size_t size = run.elementSize;
        if (sameBytes(model, kept, size * size_t(run.count)))
            continue;
        for (int e = 0; e < run.count; ++e) {
            const std::size_t at = size_t(e) * size;
            if (sameBytes(model + at, kept + at, size))
                continue;
            std::memcpy(kept + at, model + at, size);
            ModelChanges::Value v{run.firstField + e, 0, 0};
            std::memcpy(&v.bytes, model + at, size);
            changes.m_values.push_back(v);
        }
    }
    return changes;
}

// Received fields must reach the snapshot too, or the next takeChanges would report them as this
// thread's own changes. A null snapshot stays null, so its first takeChanges still hands over the
// whole model.
void ModelSnapshot::apply(const ModelChanges &changes)
{
    if (isNull())
        return;
    const Registry &r = registry();
    for (const ModelChanges::Value &v : changes.m_values) {
        const Run &run = r.runs[size_t(r.runOfField[size_t(v.field)])];
        std::memcpy(m_bytes.data() + run.firstByte + size_t(v.field - run.firstField) * run.elementSize,
                    &v.bytes, run.elementSize);
    }
    for (const ModelChanges::Text &t : changes.m_texts) {
        const Run &run = r.runs[size_t(r.runOfField[size_t(t.field)])];
        m_texts[size_t(run.firstText + t.field - run.firstField)] = t.text;
    }
}
