/*
 * Checks that HtmlHelp passes a URL to the viewer installed with setViewer only when its file
 * exists on disk. A topic travels as the URL fragment. viewerOpen follows successful opens and
 * Chiudi, and a viewer that returns false makes the display call fail.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "HtmlHelp.h"

TEST(HtmlHelp, DisplayCallsOpenAnExistingFileOnly) {
    std::vector<QUrl> opened;
    HtmlHelp::setViewer([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    QTemporaryDir dir;
    HtmlHelp help;
    help.setFile(dir.filePath("Vantrel.html"));
    EXPECT_FALSE(help.VisualizzaTOC());
    EXPECT_FALSE(help.VisualizzaTopic("Tag"));
    EXPECT_TRUE(opened.empty());
    help.Chiudi();  // nothing open: nothing to do
    EXPECT_FALSE(help.viewerOpen());

    // The help file is created only now, so the same object first sees it missing and then
    // present.
    QFile f(help.File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
    f.close();
    EXPECT_TRUE(help.VisualizzaTOC());
    EXPECT_TRUE(help.VisualizzaTopic("Tag"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toLocalFile(), help.File());
    EXPECT_EQ(opened[1].fragment(), "Tag");
    EXPECT_TRUE(help.viewerOpen());
    help.Chiudi();
    EXPECT_FALSE(help.viewerOpen());

    HtmlHelp::setViewer([](const QUrl&) { return false; });
    EXPECT_FALSE(help.VisualizzaIndex());
}
