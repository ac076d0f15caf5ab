#pragma once
// Drawing a finished ticket as a PNG, so that a technician sees where the marks, the print start and the
// cut fell. Needs a QGuiApplication for its fonts.
#include <string>

#include "tools/printer-sim/ticket_model.h"

namespace printersim {

// Writes the picture to path; on failure returns false with the reason in error.
bool WriteTicketPicture(const Ticket& ticket, const PaperLayout& layout, int pixelsPerMm, const std::string& path,
                        std::string& error);

}  // namespace printersim
