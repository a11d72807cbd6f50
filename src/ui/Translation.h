#pragma once

#include <QString>
#include <cstddef>

#include "base/Translate.h"

namespace brenvik {

// A text of the windows in the user's language, from the program's catalog (base/Translate.h
// says how texts are marked): QTr("&Keep aspect ratio"). A text with values takes them as
// QString::arg does: QTr("Resizing %1 of %2").arg(index).arg(count).
inline QString QTr(const char* text) {
    return QString::fromStdString(Tr(text));
}

// The form of one or many for count (TrN); %1 is not filled in.
inline QString QTrN(const char* one, const char* many, std::size_t count) {
    return QString::fromStdString(TrN(one, many, count));
}

// Loads Qt's own translations (qtbase_<language>.qm from Qt's translations folder) for the
// language of the program's catalog, so that Qt's dialogs and buttons (the folder dialog,
// OK and Cancel) speak the language of the program's texts. Again after a change of language:
// the translations loaded before are removed. Needs the application object.
void LoadQtTranslations();

}  // namespace brenvik
