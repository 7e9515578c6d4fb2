#pragma once

#include <QAbstractItemModelTester>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>

// QAbstractItemModelTester watching a model for as long as it lives; every complaint of the
// tester fails the running test.
class ModelCheck
{
public:
    explicit ModelCheck(QAbstractItemModel *model)
        : m_tester(model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {}

private:
    struct HandlerGuard
    {
        HandlerGuard() { previous() = qInstallMessageHandler(&report); }
        ~HandlerGuard() { qInstallMessageHandler(previous()); }

        static QtMessageHandler &previous()
        {
            static QtMessageHandler handler = nullptr;
            return handler;
        }

        static void report(QtMsgType type, const QMessageLogContext &context, const QString &text)
        {
            if (context.category && std::strcmp(context.category, "qt.modeltest") == 0)
                ADD_FAILURE() << text.toStdString();
            else if (previous())
                previous()(type, context, text);
        }
    };

    HandlerGuard m_guard; // installed before the tester runs its first checks
    QAbstractItemModelTester m_tester;
};
