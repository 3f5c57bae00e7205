// A control array: widgets under the indexes the window's code uses, holes included.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

// Maps indexes to widgets without owning them: nothing here deletes a widget. Iteration runs in
// ascending index order, and count() is the number of elements, not the highest index plus one.
template <typename W>
class ControlArray
{
public:
    W *operator()(int index) const
    {
        // Uses find because operator[] would insert a null widget for a hole.
        const auto it = m_items.find(index);
        if (it == m_items.end())
            throw std::out_of_range("control array has no element " + std::to_string(index));
        return it->second;
    }
    bool contains(int index) const { return m_items.count(index) != 0; }
    // Adding an index again replaces the earlier pointer.
    void add(int index, W *widget) { m_items[index] = widget; }
    int count() const { return int(m_items.size()); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::map<int, W *> m_items;
};
