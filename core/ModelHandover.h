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
#include <vector>

class ModelChanges
{
public:
    // Every field of the calling thread's model: the whole model handed to a new thread.
    static ModelChanges whole();

    bool isEmpty() const { return m_values.empty() && m_texts.empty(); }
    // Writes the changed fields into the calling thread's model.
    void applyToModel() const;

    // The window numbers its changes in the order it makes them, and each side keeps, per
    // field, the number of the window's last change of it that it knows of (newest, one
    // entry per field: fieldCount()). Every field carries a number: the window's own
    // changes carry theirs (setOrder), the session's carry the number of the window's last
    // change of the field that the session had taken when it changed the field (setOrders).
    // A field whose number is below newest[field] was changed before a later change of the
    // window that its receiver already has, and is passed over: an older change of the
    // window never overwrites a newer one on the session, and a value the session had
    // before it took the window's latest change never overwrites that change on the window.
    void setOrder(uint64_t order);
    void setOrders(const std::vector<uint64_t> &newest);
    // newest[field] := the field's number, for every field of these changes (the window,
    // for the changes it has just numbered).
    void recordOrders(std::vector<uint64_t> &newest) const;
    // Writes the fields not passed over into the calling thread's model and returns them.
    ModelChanges applyToModel(std::vector<uint64_t> &newest) const;

    static int fieldCount();

private:
    friend class ModelSnapshot;
    struct Value
    {
        int field;
        uint64_t bytes; // the field's bytes from the first
        uint64_t order;
    };
    struct Text
    {
        int field;
        QString text;
        uint64_t order;
    };
    std::vector<Value> m_values;
    std::vector<Text> m_texts;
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
