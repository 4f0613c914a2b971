/*
 * Checks that FileTypeGroup1 builds its default file type with fixed field values, and that
 * calling initialize again and registering the type again still leave one instance, listed once in
 * the group and once in the registry.
 */
#include "app_shell/file_types.h"

#include "app_shell/qt_print.h"

#include <gtest/gtest.h>

TEST(FileTypes, TheDefaultFileTypeIsMadeAndRegisteredOnce)
{
    FileTypeGroup1::initialize();
    const FileType *type = FileTypeGroup1::defaultFileType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name, "default file type");
    EXPECT_EQ(type->extensions, QStringList{"dft"});
    EXPECT_TRUE(type->macType.isEmpty() && type->macCreator.isEmpty());
    EXPECT_TRUE(type->mimeType.isEmpty() && type->conformsTo.isEmpty());
    EXPECT_TRUE(type->imported);

    FileTypeGroup1::initialize();
    FileTypeRegistry::registerFileType(type);
    EXPECT_EQ(FileTypeGroup1::defaultFileType(), type);
    EXPECT_EQ(FileTypeGroup1::fileTypes(), QList<const FileType *>{type});
    EXPECT_EQ(FileTypeRegistry::registeredFileTypes().count(type), 1);
}
