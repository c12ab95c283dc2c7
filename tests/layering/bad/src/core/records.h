/*
 * An empty record type of the core layer, which the model's header includes.
 */
#pragma once
struct Record {};
