// What the default exception handler says, the same on every toolkit.

#include <exception>
#include <new>

#include "platform/Errors.h"
#include "ui/Widgets.h"

std::string ExceptionMessage() {
    // Without this check the bare throw below would have nothing to rethrow and would call
    // std::terminate.
    if (!std::current_exception()) return "Unknown error";
    try {
        // Rethrowing lets the catch clauses sort the exception by type; the first clause that
        // matches gives the text.
        throw;
    } catch (const Exception& error) {
        return error.Message();
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().Message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::string ExceptionDetail() {
    if (!std::current_exception()) return {};
    try {
        throw;
    } catch (const Exception& error) {
        return error.Detail();
    } catch (...) {
        return {};
    }
}
