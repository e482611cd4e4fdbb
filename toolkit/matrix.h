// Matrix algebra and eigen routines.
#pragma once
