// Document file types: the framework's registry and the program's one type,
// the "default file type" with the extension "dft".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A document file type as the framework knows it.
struct FileType {
    QString name;
    QStringList extensions;
    QString macType;
    QString macCreator;
    QString mimeType;
    bool imported = false;
    QString conformsTo;
};

// The framework's registry of file types. Registering a type twice keeps one
// entry.
class FileTypeRegistry {
public:
    static void registerFileType(const FileType *type);
    static QList<const FileType *> registeredFileTypes();
};

class FileTypeGroup1 {
public:
    // Creates the program's file type and registers it; runs once, before the
    // application object is made. Later calls do nothing.
    static void initialize();
    // The type made by initialize, or nullptr before it ran.
    static const FileType *defaultFileType();
    // Every type of the group, in the order they were made.
    static const QList<const FileType *> &fileTypes();
};
