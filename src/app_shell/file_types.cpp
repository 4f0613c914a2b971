/*
 * Keeps the program's file types as pointers, in registration order, and builds group one's single
 * default type. FileTypeGroup1::initialize fills a static FileType once, adds it to the group's
 * list and registers it. Until it runs, defaultFileType returns nullptr and fileTypes is empty.
 * The registry stores pointers only, so each type must outlive it, as the static one does.
 */
#include "app_shell/file_types.h"

namespace {

QList<const FileType *> &registry()
{
    static QList<const FileType *> types;
    return types;
}

QList<const FileType *> &groupTypes()
{
    static QList<const FileType *> types;
    return types;
}

const FileType *theDefaultFileType = nullptr;

} // namespace

void FileTypeRegistry::registerFileType(const FileType *type)
{
    // Null pointers and pointers already listed are ignored, so each type appears once.
    if (type && !registry().contains(type))
        registry().append(type);
}

QList<const FileType *> FileTypeRegistry::registeredFileTypes()
{
    // Returns a copy, so callers can't change the registry through it.
    return registry();
}

void FileTypeGroup1::initialize()
{
    // Later calls return here, so the default type is added and registered only once.
    if (theDefaultFileType)
        return;
    static FileType type;
    theDefaultFileType = &type;
    type.name = QStringLiteral("default file type");
    type.extensions = {QStringLiteral("dft")};
    type.macType = QString();
    type.macCreator = QString();
    type.mimeType = QString();
    type.imported = true;
    type.conformsTo = QString();
    groupTypes().append(&type);
    FileTypeRegistry::registerFileType(&type);
}

const FileType *FileTypeGroup1::defaultFileType()
{
    return theDefaultFileType;
}

const QList<const FileType *> &FileTypeGroup1::fileTypes()
{
    return groupTypes();
}
