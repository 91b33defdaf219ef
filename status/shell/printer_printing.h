// The busy-printing test of a CUPS queue: whether CUPS lists a job for it.
#pragma once

#include <QString>

// True when CUPS lists a job for the queue.
bool printer_is_printing(const QString& queue);

// True when a line of the text holds the queue name as a whole word
// (letters, digits and underscore make up a word).
bool lines_name_queue(const QString& text, const QString& queue);
