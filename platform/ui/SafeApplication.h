#pragma once
// The program's application object. Every event handler, slot and timer of the user-interface
// thread runs inside notify(): a failure that escapes one of them ends there, shown as the standard
// error box, and the program keeps running. Nothing may unwind through Qt's event loop.
#include <QApplication>

class SafeApplication : public QApplication {
    Q_OBJECT
public:
    SafeApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The name the error box gives for a failure in receiver's handler: its object name, or its
    // class name when it has none.
    static QString nomeProcedura(const QObject* receiver);
};
