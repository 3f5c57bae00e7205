// The library's own string table, English and Japanese under the same ids.
#include "STDComm.h"

#include <QLocale>

namespace {
struct LibraryText
{
    int id;
    const char *english;
    const char *japanese;
};

// Text 1 keeps its historical spelling: clients compare and document it as it stands.
const LibraryText libraryTexts[] = {
    {1, "Communications port cannot be opend.", "通信ポートを開けません。"},
    {2, "An unknown error has occurred during communication connection.",
     "通信接続中に不明なエラーが発生しました。"},
    {3, "Select one from COM1 to COM16.", "COM1～COM16から選択してください。"},
    {4, "Select one; 2400, 4800, 9600, 19200, 38400",
     "2400, 4800, 9600, 19200, 38400から選択してください。"},
    {5, "Select one; None, Even, Odd", "None, Even, Oddから選択してください。"},
    {6, "Select 7 or 8.", "7または8を選択してください。"},
    {7, "Select 1 or 2.", "1または2を選択してください。"},
    {8, "Select one; None, Xon/Xoff, RTS/CTS, RTSXonXoff.",
     "None, Xon/Xoff, RTS/CTS, RTSXonXoffから選択してください。"},
};
} // namespace

QString STDComm::libraryText(int id)
{
    const bool japanese = QLocale().language() == QLocale::Japanese;
    for (const auto &t : libraryTexts) {
        if (t.id == id)
            return QString::fromUtf8(japanese ? t.japanese : t.english);
    }
    return QString();
}
