// The program's string table: every caption and message by numeric id, in English or
// Japanese. The language follows the system (Japanese locale: Japanese, else English);
// VQMONITOR_LANG=en or ja overrides it.
#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

enum class StringLanguage { English, Japanese };

// The text of id in the current language; an empty text (and a warning) when the id is missing.
QString LoadResString(int id);
// The text of id in a given language.
QString LoadResString(int id, StringLanguage language);
// Texts of several ids joined by line breaks, the way messages combine them.
QString LoadResStrings(std::initializer_list<int> ids);

StringLanguage CurrentStringLanguage();
bool HasResString(int id, StringLanguage language);
// Every id of one table, ascending.
QList<int> StringTableIds(StringLanguage language);
