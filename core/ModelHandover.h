// Handing the shared model (DataModel.h) from one thread's copy to another's.
//
// Every value of the model is one field (an array element is a field of its own). A
// snapshot holds them all as they stood on the thread that took it; the changes between
// two snapshots name only the fields that differ, so that handing them over touches
// nothing the other side changed meanwhile in other fields.
#pragma once

#include <QList>
#include <QPair>
#include <QVariant>

class ModelChanges
{
public:
    bool isEmpty() const { return m_items.isEmpty(); }
    // Writes the changed fields into the calling thread's model.
    void applyToModel() const;

private:
    friend class ModelSnapshot;
    QList<QPair<int, QVariant>> m_items;
};

class ModelSnapshot
{
public:
    // The calling thread's model as it stands.
    static ModelSnapshot capture();
    // The fields in which this snapshot differs from older, with this snapshot's values.
    ModelChanges changesSince(const ModelSnapshot &older) const;
    // Every field, with this snapshot's values: the whole model handed to a new thread.
    ModelChanges everything() const;
    // The snapshot as it is after the changes.
    void apply(const ModelChanges &changes);
    bool isNull() const { return m_values.isEmpty(); }

private:
    QList<QVariant> m_values;
};
