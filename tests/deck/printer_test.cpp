// The console's printer port: register select, read-back with bit 7 set,
// every strobe printing, the characters that never reach paper, and the
// file opened at the first strobe and appended to.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/machine.h"
#include "io/printer.h"
#include "process.h"

namespace {

class PrinterTest : public ::testing::Test {
protected:
    // The port and the settings are globals shared by the tests. The file is closed before the
    // port is reset, because the reset would lose the only pointer to it here.
    void SetUp() override
    {
        dir = makeTempDir("printer");
        path = dir + "/printer.txt";
        settings = Settings{};
        settings.printerPath = path;
        printerClose();
        printerPort = PrinterPort{};
    }
    void TearDown() override
    {
        printerClose();
        printerPort = PrinterPort{};
        settings = Settings{};
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Sends one character the way LPRINT does: select data, write it, strobe.
    void print(uint8_t c)
    {
        // Bit 2 of the control register routes the even address to the data register. 0x0C keeps
        // that bit and adds bit 3, the strobe.
        printerWrite(0xE001, 0x04);
        printerWrite(0xE000, c);
        printerWrite(0xE001, 0x0C);
    }

    std::string printed()
    {
        // Output still buffered in the open stream would be missed when the file is read by its
        // path. The marker text tells a file never created from an empty one.
        if (printerPort.printerFile != nullptr) std::fflush(printerPort.printerFile);
        return std::filesystem::exists(path) ? readFileBytes(path) : std::string("<no file>");
    }

    std::string dir;
    std::string path;
};

TEST_F(PrinterTest, EveryStrobePrintsTheDataRegister)
{
    print('A');
    EXPECT_EQ(printed(), "A");
    printerWrite(0xE001, 0x0C);  // no edge detection: another A
    EXPECT_EQ(printed(), "AA");
    printerWrite(0xE001, 0x04);  // bit 3 clear: no print
    EXPECT_EQ(printed(), "AA");
}

TEST_F(PrinterTest, EvenAddressIsDirectionUnlessControlSelectsData)
{
    print('B');
    printerWrite(0xE001, 0x00);
    printerWrite(0xE000, 0x5A);  // direction register now
    EXPECT_EQ(printerPort.printerDirection, 0x5A);
    // 0x5A with bit 7 set reads as 0xDA. The data register still holds B, which the next strobe
    // prints again.
    EXPECT_EQ(printerRead(0xE000), 0xDA);
    printerWrite(0xE001, 0x08);  // strobe with select clear: the old data prints
    EXPECT_EQ(printed(), "BB");
}

TEST_F(PrinterTest, ReadsShowBit7Set)
{
    printerWrite(0xE001, 0x04);
    printerWrite(0xE000, 0x41);
    printerWrite(0xE001, 0x0C);
    EXPECT_EQ(printerRead(0xE001), 0x8C);
    EXPECT_EQ(printerRead(0xE000), 0xC1);
}

// The low bytes 0x00, 0x02 and 0xFE differ, so each check proves that its own write arrived. Bit 3
// stays clear throughout, so nothing is printed.
TEST_F(PrinterTest, EveryEvenAddressIsDataEveryOddAddressControl)
{
    printerWrite(0xEFFF, 0x04);
    for (uint16_t address : {0xE000, 0xE002, 0xEFFE}) {
        printerWrite(address, static_cast<uint8_t>(address));
        EXPECT_EQ(printerPort.printerData, static_cast<uint8_t>(address));
    }
    printerWrite(0xE001, 0x07);
    EXPECT_EQ(printerPort.printerControl, 0x07);
    EXPECT_EQ(printerRead(0xEFFF), 0x87);
}

TEST_F(PrinterTest, NulCarriageReturnAndDeleteAreDropped)
{
    for (uint8_t c : {'1', '\0', '\r', '\x7F', '\n', '2'}) print(c);
    EXPECT_EQ(printed(), "1\n2");
}

// The file is opened before the character is filtered, so a lone carriage return leaves an empty
// file behind.
TEST_F(PrinterTest, DroppedCharacterStillOpensTheFile)
{
    EXPECT_EQ(printed(), "<no file>");
    print('\r');
    EXPECT_NE(printerPort.printerFile, nullptr);
    EXPECT_EQ(printed(), "");
}

TEST_F(PrinterTest, OutputAppendsToAnExistingFile)
{
    writeFileBytes(path, "old\n");
    print('X');
    // Closing makes the next strobe open the file again; a reopening that truncated would leave
    // only Y.
    printerClose();
    print('Y');
    printerClose();
    EXPECT_EQ(printed(), "old\nXY");
}

TEST_F(PrinterTest, UnopenableFileDropsTheCharacterAndIsTriedAgain)
{
    // The parent directory does not exist yet, so the open fails. The 1 is lost rather than
    // queued, and the strobe for 2 tries the open again once the directory is there.
    settings.printerPath = dir + "/later/printer.txt";
    print('1');
    EXPECT_EQ(printerPort.printerFile, nullptr);
    std::filesystem::create_directory(dir + "/later");
    print('2');
    printerClose();
    EXPECT_EQ(readFileBytes(dir + "/later/printer.txt"), "2");
}

}  // namespace
