// Handing the shared model (DataModel.h) from one thread's copy to another's.
//
// Every value of the model is one field (an array element, a member of a record is a
// field of its own); the fields are those of the variables DataModel.h declares, each
// registered where it is declared. A snapshot holds them as they stood when the thread
// that keeps it last handed them over; the changes it takes name only the fields that
// differ from it now, so that handing them over touches nothing the other side changed
// meanwhile in other fields. Fields are kept as their own bytes (texts as QString) and
// compared a variable at a time: one that did not change costs one comparison of its
// bytes.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class ModelChanges
{
public:
    // Every field of the calling thread's model: the whole model handed to a new thread.
    static ModelChanges whole();

    bool isEmpty() const { return m_values.empty() && m_texts.empty(); }
    // Writes the changed fields into the calling thread's model.
    void applyToModel() const;

    // The window numbers its changes in the order it makes them. Applied with the newest
    // number each field has taken so far, a change older than the field's last one is
    // passed over: an older change of the window that arrives later never overwrites a
    // newer one. newest has one entry per field (fieldCount()).
    void setOrder(uint64_t order) { m_order = order; }
    void applyToModel(std::vector<uint64_t> &newest) const;

    static int fieldCount();

private:
    friend class ModelSnapshot;
    struct Value
    {
        int field;
        uint64_t bytes; // the field's bytes from the first
    };
    std::vector<Value> m_values;
    std::vector<std::pair<int, QString>> m_texts;
    uint64_t m_order = 0;
};

class ModelSnapshot
{
public:
    // The calling thread's model as it stands.
    static ModelSnapshot capture();
    // The fields in which the calling thread's model differs from this snapshot, with the
    // model's values; the snapshot takes them.
    ModelChanges takeChanges();
    // The snapshot as it is after the changes.
    void apply(const ModelChanges &changes);
    bool isNull() const { return m_bytes.empty() && m_texts.empty(); }

private:
    std::vector<unsigned char> m_bytes; // every field but the texts, run after run
    std::vector<QString> m_texts;
};

// The names of the variables the handover takes, in the order they were declared.
std::vector<const char *> HandedOverVariables();
// Every variable of the calling thread's model back to its start value.
void ResetModelVariables();
