#include "reset_helper/item_classifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

TEST(ItemClassifierSignature, SignatureTable)
{
    struct Case { std::string bytes; bool executable; };
    const Case cases[] = {
        {"\xCE\xFA\xED\xFE", true}, {"\xCF\xFA\xED\xFE", true}, {"\xFE\xED\xFA\xCE", true},
        {"\xFE\xED\xFA\xCF", true}, {"\xCA\xFE\xBA\xBE", true}, {"\xCA\xFE\xBA\xBF", true},
        {"\xBE\xBA\xFE\xCA", true}, {"\xBF\xBA\xFE\xCA", true}, {"\x7F" "ELF", true},
        {"\x7F" "EL", false}, {"\xCF\xFA", false}, {"", false}, {"#!/b", false},
        {"\xCF\xFA\xED\xFF", false}, {"PK\x03\x04", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isExecutableSignature(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
                  c.executable)
            << ::testing::PrintToString(c.bytes);
    }
}

TEST(ItemClassifierType, VerdictTable)
{
    struct Case { const char *identifier; itemTypeValues kind; bool contentDecides; };
    const Case cases[] = {
        {"public.unix-executable", itemTypeValues::executable, false},
        {"public.python-script", itemTypeValues::pythonScript, false},
        {"public.shell-script", itemTypeValues::shellScript, false},
        {"public.bash-script", itemTypeValues::shellScript, false},
        {"public.perl-script", itemTypeValues::shellScript, false},
        {"public.plain-text", itemTypeValues::regularFile, false},
        {"public.jpeg", itemTypeValues::regularFile, false},
        {"public.data", itemTypeValues::regularFile, true},
        {"PUBLIC.DATA", itemTypeValues::regularFile, true},
        {"dyn.a7a7a7", itemTypeValues::regularFile, true},
    };
    for (const Case &c : cases) {
        const TypeVerdict v = verdictForType(c.identifier);
        EXPECT_EQ(v.kind, c.kind) << c.identifier;
        EXPECT_EQ(v.contentDecides, c.contentDecides) << c.identifier;
    }
}

// The engine's workers ask for verdicts at once (files replaced since their
// read): many threads, each with types the others ask for too, get the
// verdicts one thread alone gets.
TEST(ItemClassifierType, VerdictsAskedFromManyThreadsAtOnce)
{
    std::vector<std::string> identifiers;
    for (int i = 0; i < 4000; ++i)
        identifiers.push_back(i % 4 == 0 ? "public.unix-executable" : "dyn.racing-" + std::to_string(i));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < identifiers.size() + static_cast<std::size_t>(t); ++i) {
                const std::string &id = identifiers[i % identifiers.size()];
                const TypeVerdict v = verdictForType(id);
                const bool program = id == "public.unix-executable";
                if (v.kind != (program ? itemTypeValues::executable : itemTypeValues::regularFile) ||
                    v.contentDecides == program)
                    ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The first bytes of an untyped file: a signature is a program, "#!" a script.
TEST(ItemClassifierSignature, ContentKindTable)
{
    struct Case { std::string bytes; itemTypeValues kind; };
    const Case cases[] = {
        {"\x7F" "ELF", itemTypeValues::executable}, {"\xCF\xFA\xED\xFE", itemTypeValues::executable},
        {"#!/b", itemTypeValues::shellScript}, {"#!", itemTypeValues::shellScript},
        {"#", itemTypeValues::regularFile}, {"# !/", itemTypeValues::regularFile},
        {"!#/b", itemTypeValues::regularFile}, {"\xEF\xBB\xBF#", itemTypeValues::regularFile},
        {"", itemTypeValues::regularFile}, {"PK\x03\x04", itemTypeValues::regularFile},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kindForContent(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()), c.kind)
            << ::testing::PrintToString(c.bytes);
    }
}

// Only a plain file loses its execute bits; what is kept private gives the
// group and others nothing. A mode is a reset's only by its permission bits.
TEST(ItemClassifierModes, ModesOfEachKindAndWhichModesAReset)
{
    struct Case { itemTypeValues kind; bool keptPrivate; mode_t mode; };
    const Case cases[] = {
        {itemTypeValues::folder, false, 0755},       {itemTypeValues::executable, false, 0755},
        {itemTypeValues::shellScript, false, 0755},  {itemTypeValues::pythonScript, false, 0755},
        {itemTypeValues::alias, false, 0755},        {itemTypeValues::regularFile, false, 0644},
        {itemTypeValues::folder, true, 0700},        {itemTypeValues::executable, true, 0700},
        {itemTypeValues::shellScript, true, 0700},   {itemTypeValues::pythonScript, true, 0700},
        {itemTypeValues::regularFile, true, 0600},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(permissionsFor(c.kind, c.keptPrivate), c.mode) << static_cast<int>(c.kind) << " " << c.keptPrivate;
        EXPECT_TRUE(isResetMode(S_IFREG | permissionsFor(c.kind, c.keptPrivate)));
    }
    for (const mode_t other : {0u, 0644u | S_ISGID, 02755u, 0664u, 0640u, 0750u, 0777u, 01755u})
        EXPECT_FALSE(isResetMode(S_IFDIR | other)) << std::oct << other;
}

// A program by its first bytes whatever its name; the name decides the rest.
TEST(ItemClassifierSignature, ContentBeforeName)
{
    const TypeVerdict text{itemTypeValues::regularFile, false};
    const TypeVerdict python{itemTypeValues::pythonScript, false};
    const TypeVerdict untyped{itemTypeValues::regularFile, true};
    struct Case { TypeVerdict byName; std::string bytes; itemTypeValues kind; };
    const Case cases[] = {
        {text, "#!/usr/bin/env node", itemTypeValues::shellScript},
        {text, "\x7F" "ELF", itemTypeValues::executable},
        {text, "// js", itemTypeValues::regularFile},
        {text, "", itemTypeValues::regularFile},
        {python, "import os", itemTypeValues::pythonScript},
        {python, "#!/usr/bin/python3", itemTypeValues::shellScript},
        {untyped, "plain", itemTypeValues::regularFile},
        {untyped, "#!/bin/sh", itemTypeValues::shellScript},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kindForFile(c.byName, reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
                  c.kind)
            << ::testing::PrintToString(c.bytes);
    }
}
