#pragma once
// Qt's own texts (standard buttons, the file, colour and input dialogs) in
// Chinese like the rest of the program; English when the translation files
// are not installed.

class QCoreApplication;

// True when Qt's Chinese texts were found and installed.
bool install_chinese_qt_texts(QCoreApplication& app);
