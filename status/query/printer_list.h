// The printers a status thread works on, as one value: read from CUPS and
// kept to the supported models, compared, and found by name with reads
// bounded to the record's fields. Every access takes the list's own mutex,
// so one thread may publish a list that others read.
#pragma once

#include "status/records/records.h"

#include <QList>
#include <QMutex>
#include <QString>

class PrinterList {
public:
    enum class ModelLog { Quiet, Logged };

    PrinterList() = default;
    explicit PrinterList(const QList<Printer_struct>& records);
    PrinterList(const PrinterList& other);
    PrinterList& operator=(const PrinterList& other);

    // The supported CUPS queues, in the enumeration's order; empty when
    // CUPS cannot be asked. *result, when given, gets the enumeration's
    // result (0, or -1 when CUPS could not be asked).
    static PrinterList fromCups(ModelLog log, int* result = nullptr);
    // The enumeration's step for one queue: true when it is supported.
    // Logged writes "supported Model %s, name %s\n" or "not supported
    // Model %s, name %s\n", then "\n".
    static bool accepts(const Printer_struct* printer, ModelLog log);

    QList<Printer_struct> records() const;
    void assign(const QList<Printer_struct>& records);
    // Replaces the list when compare() finds a difference; true when it did.
    bool replaceIfChanged(const QList<Printer_struct>& records);

    // Index of the first record named exactly `name`, copied into *found;
    // -1 and a zeroed record when there is none.
    int find(const QString& name, Printer_struct* found) const;

    // 0 when the records agree in connectTo, name, deviceUri,
    // makeAndModel, isConnected, isDefault and status; else -1. The
    // levels are not compared.
    static int compare(const Printer_struct& a, const Printer_struct& b);
    // -1 when the counts differ, else the first non-zero compare of
    // records at the same index, else 0.
    static int compare(const QList<Printer_struct>& a, const QList<Printer_struct>& b);

    // The record's name as text (UTF-8), never read past its field; and
    // whether it is exactly `name` (case-sensitive).
    static QString nameOf(const Printer_struct& printer);
    static bool named(const Printer_struct& printer, const QString& name);

private:
    mutable QMutex mutex_;
    QList<Printer_struct> records_;
};
