/*
 * Checks the scripted message service. Queued answers and inputs are returned in order, with the
 * first button or a refused input once the queue is empty. Every box shown, including the standard
 * error box, is recorded with its text, style and title.
 */
#include <gtest/gtest.h>

#include "AppError.h"
#include "ScriptedMessageService.h"

TEST(MessageService, ScriptedServiceRecordsBoxesAndAnswersAsTold) {
    ScopedScriptedMessages messages;
    messages->queueAnswer(MsgBox::No);
    EXPECT_EQ(messageService().msgBox("Salvare?", MsgBox::YesNo | MsgBox::Information, "Attenzione"), MsgBox::No);
    EXPECT_EQ(messageService().msgBox("Ancora?", MsgBox::YesNo), MsgBox::Yes);  // first button
    messages->queueInput({true, "Nuova"});
    EXPECT_EQ(messageService().inputBox("Nome:").text, "Nuova");
    // With no input queued, inputBox reports the box as not accepted.
    EXPECT_FALSE(messageService().inputBox("Nome:").accepted);

    showStandardError("ApriTabellaTot", AppError(3011, "Oggetto non trovato"));
    ASSERT_EQ(messages->shown().size(), 5);
    EXPECT_EQ(messages->shown()[0].style, MsgBox::YesNo | MsgBox::Information);
    EXPECT_EQ(messages->shown()[4].text,
              "Errore nella Procedura ApriTabellaTot\r\n\r\nErrore Numero: 3011\r\nDescrizione: Oggetto non trovato");
    EXPECT_EQ(messages->shown()[4].style, MsgBox::OKOnly);
    EXPECT_TRUE(messages->shown()[4].title.isEmpty());
}
