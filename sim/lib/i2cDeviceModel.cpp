/*
 * Gives both batch hooks empty bodies, so a model may ignore batches.
 */
#include "i2cDeviceModel.h"

i2cDeviceModel::~i2cDeviceModel() = default;

void i2cDeviceModel::batchBegins() { }

void i2cDeviceModel::batchEnds() { }
