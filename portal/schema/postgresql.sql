-- Portal database, PostgreSQL edition (several web servers sharing one database). The same
-- tables as sqlite.sql; only the identity columns and the bounds are written differently.
-- Statements end with ";" at the end of a line; wexo-admin runs them one by one.
-- Running the script again keeps what is there: missing tables are made, and the sample rows
-- go only into a database that held no portal table before. A bound (ALTER TABLE ... ADD
-- CONSTRAINT) is added to a table that has no constraint of its name (made by an earlier
-- version).
-- Bounds: every column the system reads back holds at most what the system needs of it, whoever
-- writes the row (a page's own statement too): ids and names 512 bytes, folders and addresses
-- 4096, the binding time 16, a document 64 MiB; the column types bound numbers and time stamps.
-- The event log's id, component and function 512 bytes and its message 4096 (the system's writer
-- cuts a longer one at a character boundary; a page's own INSERT of a longer one fails), and
-- FSSvrFrmBinData 4096 (the system writes one blank there): pages read these too.
CREATE TABLE IF NOT EXISTS WexoSASolutions (
  SUsrId TEXT NOT NULL,
  SSolName TEXT NOT NULL,
  SSAId TEXT NOT NULL,
  SSAVerNo DOUBLE PRECISION NOT NULL,
  SSAGenDateTime TIMESTAMP,
  SSAOnOrUp INTEGER,
  SSAData TEXT,
  PRIMARY KEY (SUsrId, SSolName, SSAId, SSAVerNo)
);
ALTER TABLE WexoSASolutions ADD CONSTRAINT SUsrId_at_most_512_bytes CHECK (octet_length(SUsrId) <= 512);
ALTER TABLE WexoSASolutions ADD CONSTRAINT SSolName_at_most_512_bytes CHECK (octet_length(SSolName) <= 512);
ALTER TABLE WexoSASolutions ADD CONSTRAINT SSAId_at_most_512_bytes CHECK (octet_length(SSAId) <= 512);
ALTER TABLE WexoSASolutions ADD CONSTRAINT SSAData_at_most_64_MiB CHECK (octet_length(SSAData) <= 67108864);
CREATE INDEX IF NOT EXISTS WexoSASolutionsByApp ON WexoSASolutions (SUsrId, SSAId, SSAVerNo);

CREATE TABLE IF NOT EXISTS WexoSAVerInfo (
  VSAId TEXT NOT NULL,
  VSAVerNo DOUBLE PRECISION NOT NULL,
  VSAInstallLoc TEXT,
  VSAHomePageLoc TEXT,
  PRIMARY KEY (VSAId, VSAVerNo)
);
ALTER TABLE WexoSAVerInfo ADD CONSTRAINT VSAId_at_most_512_bytes CHECK (octet_length(VSAId) <= 512);
ALTER TABLE WexoSAVerInfo ADD CONSTRAINT VSAInstallLoc_at_most_4096_bytes CHECK (octet_length(VSAInstallLoc) <= 4096);
ALTER TABLE WexoSAVerInfo ADD CONSTRAINT VSAHomePageLoc_at_most_4096_bytes CHECK (octet_length(VSAHomePageLoc) <= 4096);

CREATE TABLE IF NOT EXISTS WexoUserBind (
  BSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  BBrwsSsnId TEXT NOT NULL,
  BUsrId TEXT NOT NULL,
  BDateTime TEXT NOT NULL
);
ALTER TABLE WexoUserBind ADD CONSTRAINT BBrwsSsnId_at_most_512_bytes CHECK (octet_length(BBrwsSsnId) <= 512);
ALTER TABLE WexoUserBind ADD CONSTRAINT BUsrId_at_most_512_bytes CHECK (octet_length(BUsrId) <= 512);
ALTER TABLE WexoUserBind ADD CONSTRAINT BDateTime_at_most_16_bytes CHECK (octet_length(BDateTime) <= 16);
CREATE INDEX IF NOT EXISTS WexoUserBindBySession ON WexoUserBind (BBrwsSsnId, BSeq);

CREATE TABLE IF NOT EXISTS WexoEnvInfo (
  EEnvName TEXT NOT NULL PRIMARY KEY,
  EEnvContent TEXT
);
ALTER TABLE WexoEnvInfo ADD CONSTRAINT EEnvName_at_most_512_bytes CHECK (octet_length(EEnvName) <= 512);
ALTER TABLE WexoEnvInfo ADD CONSTRAINT EEnvContent_at_most_4096_bytes CHECK (octet_length(EEnvContent) <= 4096);

CREATE TABLE IF NOT EXISTS WexoEVENTLOG (
  LEvntSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  LEvntId TEXT,
  LEvntDesc TEXT,
  LEvntDateTime TIMESTAMP,
  LEvntComp TEXT,
  LEvntFunc TEXT,
  LEvntType SMALLINT
);
ALTER TABLE WexoEVENTLOG ADD CONSTRAINT LEvntId_at_most_512_bytes CHECK (octet_length(LEvntId) <= 512);
ALTER TABLE WexoEVENTLOG ADD CONSTRAINT LEvntDesc_at_most_4096_bytes CHECK (octet_length(LEvntDesc) <= 4096);
ALTER TABLE WexoEVENTLOG ADD CONSTRAINT LEvntComp_at_most_512_bytes CHECK (octet_length(LEvntComp) <= 512);
ALTER TABLE WexoEVENTLOG ADD CONSTRAINT LEvntFunc_at_most_512_bytes CHECK (octet_length(LEvntFunc) <= 512);

CREATE TABLE IF NOT EXISTS WexoSvrFarmInfo (
  FBrwsSsnId TEXT NOT NULL,
  FSAId TEXT NOT NULL,
  FSVerNo DOUBLE PRECISION NOT NULL,
  FSessionName TEXT NOT NULL,
  FSSvrFrmBinData TEXT,
  FSSvrFrmTxtData TEXT,
  PRIMARY KEY (FBrwsSsnId, FSAId, FSVerNo, FSessionName)
);
ALTER TABLE WexoSvrFarmInfo ADD CONSTRAINT FBrwsSsnId_at_most_512_bytes CHECK (octet_length(FBrwsSsnId) <= 512);
ALTER TABLE WexoSvrFarmInfo ADD CONSTRAINT FSAId_at_most_512_bytes CHECK (octet_length(FSAId) <= 512);
ALTER TABLE WexoSvrFarmInfo ADD CONSTRAINT FSessionName_at_most_512_bytes CHECK (octet_length(FSessionName) <= 512);
ALTER TABLE WexoSvrFarmInfo ADD CONSTRAINT FSSvrFrmBinData_at_most_4096_bytes CHECK (octet_length(FSSvrFrmBinData) <= 4096);
ALTER TABLE WexoSvrFarmInfo ADD CONSTRAINT FSSvrFrmTxtData_at_most_64_MiB CHECK (octet_length(FSSvrFrmTxtData) <= 67108864);

INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('UserLimit', '50') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('FileUploadPath', '/var/lib/wexo/uploads') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('IE', '6') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('NAV', '7') ON CONFLICT DO NOTHING;
INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc) VALUES ('QORVA', 4.1, 'http://downloads.example.invalid/qorva/4.1/setup.exe', 'http://portal.example.invalid/qorva/') ON CONFLICT DO NOTHING;
