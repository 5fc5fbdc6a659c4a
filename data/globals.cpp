// Shared globals of the suite.
