-- A generic interchangeable-core project of 30 keys and 22 cores saved by an earlier version: two trees (ATOP, BTOP)
-- of two and three masters over change keys, X across three doors, control chambers 2-4. Its cores hold the
-- pinning that version gave them.
CREATE TABLE info (
  info_name text not null primary key,
  info_value text
);
INSERT INTO info VALUES('FileVersion','7');
INSERT INTO info VALUES('MinAppVersion','2013');
INSERT INTO info VALUES('UUID','A83A69-ZP3P0J1-6XT93K1-T1FWKN');
INSERT INTO info VALUES('SystemType','Inline_GenericIC');
INSERT INTO info VALUES('JSON','{"PresetId": "105", "Keys": [{"Number": "ATOP", "Description": "key ATOP"}, {"Number": "AK1", "Description": "key AK1"}, {"Number": "AK1.1", "Description": "key AK1.1"}, {"Number": "AK1.2", "Description": "key AK1.2"}, {"Number": "AK1.3", "Description": "key AK1.3"}, {"Number": "AK1.4", "Description": "key AK1.4"}, {"Number": "AK2", "Description": "key AK2"}, {"Number": "AK2.1", "Description": "key AK2.1"}, {"Number": "AK2.2", "Description": "key AK2.2"}, {"Number": "AK2.3", "Description": "key AK2.3"}, {"Number": "AK2.4", "Description": "key AK2.4"}, {"Number": "AK3", "Description": "key AK3"}, {"Number": "AK3.1", "Description": "key AK3.1"}, {"Number": "AK3.2", "Description": "key AK3.2"}, {"Number": "AK3.3", "Description": "key AK3.3"}, {"Number": "AK3.4", "Description": "key AK3.4"}, {"Number": "BTOP", "Description": "key BTOP"}, {"Number": "BK1", "Description": "key BK1"}, {"Number": "BK1.1", "Description": "key BK1.1"}, {"Number": "BK1.2", "Description": "key BK1.2"}, {"Number": "BK1.3", "Description": "key BK1.3"}, {"Number": "BK1.4", "Description": "key BK1.4"}, {"Number": "BK1.5", "Description": "key BK1.5"}, {"Number": "BK2", "Description": "key BK2"}, {"Number": "BK2.1", "Description": "key BK2.1"}, {"Number": "BK2.2", "Description": "key BK2.2"}, {"Number": "BK2.3", "Description": "key BK2.3"}, {"Number": "BK2.4", "Description": "key BK2.4"}, {"Number": "BK2.5", "Description": "key BK2.5"}, {"Number": "X", "Description": "key X"}], "Locks": [{"Number": "AK1.1", "Description": "door AK1.1"}, {"Number": "AK1.2", "Description": "door AK1.2"}, {"Number": "AK1.3", "Description": "door AK1.3"}, {"Number": "AK1.4", "Description": "door AK1.4"}, {"Number": "AK2.1", "Description": "door AK2.1"}, {"Number": "AK2.2", "Description": "door AK2.2"}, {"Number": "AK2.3", "Description": "door AK2.3"}, {"Number": "AK2.4", "Description": "door AK2.4"}, {"Number": "AK3.1", "Description": "door AK3.1"}, {"Number": "AK3.2", "Description": "door AK3.2"}, {"Number": "AK3.3", "Description": "door AK3.3"}, {"Number": "AK3.4", "Description": "door AK3.4"}, {"Number": "BK1.1", "Description": "door BK1.1"}, {"Number": "BK1.2", "Description": "door BK1.2"}, {"Number": "BK1.3", "Description": "door BK1.3"}, {"Number": "BK1.4", "Description": "door BK1.4"}, {"Number": "BK1.5", "Description": "door BK1.5"}, {"Number": "BK2.1", "Description": "door BK2.1"}, {"Number": "BK2.2", "Description": "door BK2.2"}, {"Number": "BK2.3", "Description": "door BK2.3"}, {"Number": "BK2.4", "Description": "door BK2.4"}, {"Number": "BK2.5", "Description": "door BK2.5"}], "Links": [{"KeyNumber": "ATOP", "LockNumber": "AK1.1"}, {"KeyNumber": "AK1", "LockNumber": "AK1.1"}, {"KeyNumber": "AK1.1", "LockNumber": "AK1.1"}, {"KeyNumber": "ATOP", "LockNumber": "AK1.2"}, {"KeyNumber": "AK1", "LockNumber": "AK1.2"}, {"KeyNumber": "AK1.2", "LockNumber": "AK1.2"}, {"KeyNumber": "ATOP", "LockNumber": "AK1.3"}, {"KeyNumber": "AK1", "LockNumber": "AK1.3"}, {"KeyNumber": "AK1.3", "LockNumber": "AK1.3"}, {"KeyNumber": "ATOP", "LockNumber": "AK1.4"}, {"KeyNumber": "AK1", "LockNumber": "AK1.4"}, {"KeyNumber": "AK1.4", "LockNumber": "AK1.4"}, {"KeyNumber": "ATOP", "LockNumber": "AK2.1"}, {"KeyNumber": "AK2", "LockNumber": "AK2.1"}, {"KeyNumber": "AK2.1", "LockNumber": "AK2.1"}, {"KeyNumber": "ATOP", "LockNumber": "AK2.2"}, {"KeyNumber": "AK2", "LockNumber": "AK2.2"}, {"KeyNumber": "AK2.2", "LockNumber": "AK2.2"}, {"KeyNumber": "ATOP", "LockNumber": "AK2.3"}, {"KeyNumber": "AK2", "LockNumber": "AK2.3"}, {"KeyNumber": "AK2.3", "LockNumber": "AK2.3"}, {"KeyNumber": "ATOP", "LockNumber": "AK2.4"}, {"KeyNumber": "AK2", "LockNumber": "AK2.4"}, {"KeyNumber": "AK2.4", "LockNumber": "AK2.4"}, {"KeyNumber": "ATOP", "LockNumber": "AK3.1"}, {"KeyNumber": "AK3", "LockNumber": "AK3.1"}, {"KeyNumber": "AK3.1", "LockNumber": "AK3.1"}, {"KeyNumber": "ATOP", "LockNumber": "AK3.2"}, {"KeyNumber": "AK3", "LockNumber": "AK3.2"}, {"KeyNumber": "AK3.2", "LockNumber": "AK3.2"}, {"KeyNumber": "ATOP", "LockNumber": "AK3.3"}, {"KeyNumber": "AK3", "LockNumber": "AK3.3"}, {"KeyNumber": "AK3.3", "LockNumber": "AK3.3"}, {"KeyNumber": "ATOP", "LockNumber": "AK3.4"}, {"KeyNumber": "AK3", "LockNumber": "AK3.4"}, {"KeyNumber": "AK3.4", "LockNumber": "AK3.4"}, {"KeyNumber": "BTOP", "LockNumber": "BK1.1"}, {"KeyNumber": "BK1", "LockNumber": "BK1.1"}, {"KeyNumber": "BK1.1", "LockNumber": "BK1.1"}, {"KeyNumber": "BTOP", "LockNumber": "BK1.2"}, {"KeyNumber": "BK1", "LockNumber": "BK1.2"}, {"KeyNumber": "BK1.2", "LockNumber": "BK1.2"}, {"KeyNumber": "BTOP", "LockNumber": "BK1.3"}, {"KeyNumber": "BK1", "LockNumber": "BK1.3"}, {"KeyNumber": "BK1.3", "LockNumber": "BK1.3"}, {"KeyNumber": "BTOP", "LockNumber": "BK1.4"}, {"KeyNumber": "BK1", "LockNumber": "BK1.4"}, {"KeyNumber": "BK1.4", "LockNumber": "BK1.4"}, {"KeyNumber": "BTOP", "LockNumber": "BK1.5"}, {"KeyNumber": "BK1", "LockNumber": "BK1.5"}, {"KeyNumber": "BK1.5", "LockNumber": "BK1.5"}, {"KeyNumber": "BTOP", "LockNumber": "BK2.1"}, {"KeyNumber": "BK2", "LockNumber": "BK2.1"}, {"KeyNumber": "BK2.1", "LockNumber": "BK2.1"}, {"KeyNumber": "BTOP", "LockNumber": "BK2.2"}, {"KeyNumber": "BK2", "LockNumber": "BK2.2"}, {"KeyNumber": "BK2.2", "LockNumber": "BK2.2"}, {"KeyNumber": "BTOP", "LockNumber": "BK2.3"}, {"KeyNumber": "BK2", "LockNumber": "BK2.3"}, {"KeyNumber": "BK2.3", "LockNumber": "BK2.3"}, {"KeyNumber": "BTOP", "LockNumber": "BK2.4"}, {"KeyNumber": "BK2", "LockNumber": "BK2.4"}, {"KeyNumber": "BK2.4", "LockNumber": "BK2.4"}, {"KeyNumber": "BTOP", "LockNumber": "BK2.5"}, {"KeyNumber": "BK2", "LockNumber": "BK2.5"}, {"KeyNumber": "BK2.5", "LockNumber": "BK2.5"}, {"KeyNumber": "X", "LockNumber": "AK1.1"}, {"KeyNumber": "X", "LockNumber": "BK1.1"}, {"KeyNumber": "X", "LockNumber": "BK2.2"}]}');
INSERT INTO info VALUES('TSystemType_GenericInline',replace('NumberPins=6\nCutSymbols=0123456789\nDeepestCut=9\nShallowestCut=0\nDeepestFirstCut=9\nMinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=3\nMaxAlikeAdjCuts=3\nMasterKey=013576\nCylinderOrder=FEDCBA\nPreset=ictight\nReverseBitting=no','\n',char(10)));
INSERT INTO info VALUES('TSystemType_GenericIC',replace('ICStackHeight=23\nICGap=1\nICFirstChamber=2\nICLastChamber=4\nICControlCode=033576','\n',char(10)));
CREATE TABLE keys (
  key_id integer not null primary key AUTOINCREMENT,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer
);
INSERT INTO keys VALUES(1,'ATOP','key ATOP','','013530',0,0);
INSERT INTO keys VALUES(2,'AK1','key AK1','','035330',1,0);
INSERT INTO keys VALUES(3,'AK1.1','key AK1.1','','035798',2,0);
INSERT INTO keys VALUES(4,'AK1.2','key AK1.2','','235330',3,0);
INSERT INTO keys VALUES(5,'AK1.3','key AK1.3','','435330',4,0);
INSERT INTO keys VALUES(6,'AK1.4','key AK1.4','','635330',5,0);
INSERT INTO keys VALUES(7,'AK2','key AK2','','031130',6,0);
INSERT INTO keys VALUES(8,'AK2.1','key AK2.1','','231130',7,0);
INSERT INTO keys VALUES(9,'AK2.2','key AK2.2','','431130',8,0);
INSERT INTO keys VALUES(10,'AK2.3','key AK2.3','','631130',9,0);
INSERT INTO keys VALUES(11,'AK2.4','key AK2.4','','855754',10,0);
INSERT INTO keys VALUES(12,'AK3','key AK3','','031330',11,0);
INSERT INTO keys VALUES(13,'AK3.1','key AK3.1','','231330',12,0);
INSERT INTO keys VALUES(14,'AK3.2','key AK3.2','','431330',13,0);
INSERT INTO keys VALUES(15,'AK3.3','key AK3.3','','631330',14,0);
INSERT INTO keys VALUES(16,'AK3.4','key AK3.4','','857798',15,0);
INSERT INTO keys VALUES(17,'BTOP','key BTOP','','013532',16,0);
INSERT INTO keys VALUES(18,'BK1','key BK1','','013132',17,0);
INSERT INTO keys VALUES(19,'BK1.1','key BK1.1','','035758',18,0);
INSERT INTO keys VALUES(20,'BK1.2','key BK1.2','','231132',19,0);
INSERT INTO keys VALUES(21,'BK1.3','key BK1.3','','431132',20,0);
INSERT INTO keys VALUES(22,'BK1.4','key BK1.4','','631132',21,0);
INSERT INTO keys VALUES(23,'BK1.5','key BK1.5','','235752',22,0);
INSERT INTO keys VALUES(24,'BK2','key BK2','','013332',23,0);
INSERT INTO keys VALUES(25,'BK2.1','key BK2.1','','235332',24,0);
INSERT INTO keys VALUES(26,'BK2.2','key BK2.2','','035358',25,0);
INSERT INTO keys VALUES(27,'BK2.3','key BK2.3','','231332',26,0);
INSERT INTO keys VALUES(28,'BK2.4','key BK2.4','','255332',27,0);
INSERT INTO keys VALUES(29,'BK2.5','key BK2.5','','435332',28,0);
INSERT INTO keys VALUES(30,'X','key X','','013578',29,0);
CREATE TABLE locks (
  lock_id integer not null primary key AUTOINCREMENT,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  hardware_id integer references hardware(hardware_id)
);
INSERT INTO locks VALUES(1,'AK1.1','door AK1.1','','0/12AA/328A/32288/342/08',0,0,NULL);
INSERT INTO locks VALUES(2,'AK1.2','door AK1.2','','02/12AA/328A/32A8/3/0',1,0,NULL);
INSERT INTO locks VALUES(3,'AK1.3','door AK1.3','','04/12AA/328A/32A8/3/0',2,0,NULL);
INSERT INTO locks VALUES(4,'AK1.4','door AK1.4','','06/12AA/328A/32A8/3/0',3,0,NULL);
INSERT INTO locks VALUES(5,'AK2.1','door AK2.1','','02/12AA/12AA/14A8/3/0',4,0,NULL);
INSERT INTO locks VALUES(6,'AK2.2','door AK2.2','','04/12AA/12AA/14A8/3/0',5,0,NULL);
INSERT INTO locks VALUES(7,'AK2.3','door AK2.3','','06/12AA/12AA/14A8/3/0',6,0,NULL);
INSERT INTO locks VALUES(8,'AK2.4','door AK2.4','','08/1228A/1228A/14288/32/04',7,0,NULL);
INSERT INTO locks VALUES(9,'AK3.1','door AK3.1','','02/12AA/12AA/32A8/3/0',8,0,NULL);
INSERT INTO locks VALUES(10,'AK3.2','door AK3.2','','04/12AA/12AA/32A8/3/0',9,0,NULL);
INSERT INTO locks VALUES(11,'AK3.3','door AK3.3','','06/12AA/12AA/32A8/3/0',10,0,NULL);
INSERT INTO locks VALUES(12,'AK3.4','door AK3.4','','08/1228A/1246A/32288/36/08',11,0,NULL);
INSERT INTO locks VALUES(13,'BK1.1','door BK1.1','','0/12AA/328A/14288/322/26',12,0,NULL);
INSERT INTO locks VALUES(14,'BK1.2','door BK1.2','','02/12AA/12AA/14A8/3/2',13,0,NULL);
INSERT INTO locks VALUES(15,'BK1.3','door BK1.3','','04/12AA/12AA/14A8/3/2',14,0,NULL);
INSERT INTO locks VALUES(16,'BK1.4','door BK1.4','','06/12AA/12AA/14A8/3/2',15,0,NULL);
INSERT INTO locks VALUES(17,'BK1.5','door BK1.5','','02/12AA/328A/14288/32/2',16,0,NULL);
INSERT INTO locks VALUES(18,'BK2.1','door BK2.1','','02/12AA/328A/32A8/3/2',17,0,NULL);
INSERT INTO locks VALUES(19,'BK2.2','door BK2.2','','0/12AA/328A/32A8/322/26',18,0,NULL);
INSERT INTO locks VALUES(20,'BK2.3','door BK2.3','','02/12AA/12AA/32A8/3/2',19,0,NULL);
INSERT INTO locks VALUES(21,'BK2.4','door BK2.4','','02/148A/328A/32A8/3/2',20,0,NULL);
INSERT INTO locks VALUES(22,'BK2.5','door BK2.5','','04/12AA/328A/32A8/3/2',21,0,NULL);
CREATE TABLE key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  constraint pk_key_lock primary key (key_id, lock_id)
);
INSERT INTO key_lock VALUES(1,1,NULL);
INSERT INTO key_lock VALUES(2,1,NULL);
INSERT INTO key_lock VALUES(3,1,NULL);
INSERT INTO key_lock VALUES(1,2,NULL);
INSERT INTO key_lock VALUES(2,2,NULL);
INSERT INTO key_lock VALUES(4,2,NULL);
INSERT INTO key_lock VALUES(1,3,NULL);
INSERT INTO key_lock VALUES(2,3,NULL);
INSERT INTO key_lock VALUES(5,3,NULL);
INSERT INTO key_lock VALUES(1,4,NULL);
INSERT INTO key_lock VALUES(2,4,NULL);
INSERT INTO key_lock VALUES(6,4,NULL);
INSERT INTO key_lock VALUES(1,5,NULL);
INSERT INTO key_lock VALUES(7,5,NULL);
INSERT INTO key_lock VALUES(8,5,NULL);
INSERT INTO key_lock VALUES(1,6,NULL);
INSERT INTO key_lock VALUES(7,6,NULL);
INSERT INTO key_lock VALUES(9,6,NULL);
INSERT INTO key_lock VALUES(1,7,NULL);
INSERT INTO key_lock VALUES(7,7,NULL);
INSERT INTO key_lock VALUES(10,7,NULL);
INSERT INTO key_lock VALUES(1,8,NULL);
INSERT INTO key_lock VALUES(7,8,NULL);
INSERT INTO key_lock VALUES(11,8,NULL);
INSERT INTO key_lock VALUES(1,9,NULL);
INSERT INTO key_lock VALUES(12,9,NULL);
INSERT INTO key_lock VALUES(13,9,NULL);
INSERT INTO key_lock VALUES(1,10,NULL);
INSERT INTO key_lock VALUES(12,10,NULL);
INSERT INTO key_lock VALUES(14,10,NULL);
INSERT INTO key_lock VALUES(1,11,NULL);
INSERT INTO key_lock VALUES(12,11,NULL);
INSERT INTO key_lock VALUES(15,11,NULL);
INSERT INTO key_lock VALUES(1,12,NULL);
INSERT INTO key_lock VALUES(12,12,NULL);
INSERT INTO key_lock VALUES(16,12,NULL);
INSERT INTO key_lock VALUES(17,13,NULL);
INSERT INTO key_lock VALUES(18,13,NULL);
INSERT INTO key_lock VALUES(19,13,NULL);
INSERT INTO key_lock VALUES(17,14,NULL);
INSERT INTO key_lock VALUES(18,14,NULL);
INSERT INTO key_lock VALUES(20,14,NULL);
INSERT INTO key_lock VALUES(17,15,NULL);
INSERT INTO key_lock VALUES(18,15,NULL);
INSERT INTO key_lock VALUES(21,15,NULL);
INSERT INTO key_lock VALUES(17,16,NULL);
INSERT INTO key_lock VALUES(18,16,NULL);
INSERT INTO key_lock VALUES(22,16,NULL);
INSERT INTO key_lock VALUES(17,17,NULL);
INSERT INTO key_lock VALUES(18,17,NULL);
INSERT INTO key_lock VALUES(23,17,NULL);
INSERT INTO key_lock VALUES(17,18,NULL);
INSERT INTO key_lock VALUES(24,18,NULL);
INSERT INTO key_lock VALUES(25,18,NULL);
INSERT INTO key_lock VALUES(17,19,NULL);
INSERT INTO key_lock VALUES(24,19,NULL);
INSERT INTO key_lock VALUES(26,19,NULL);
INSERT INTO key_lock VALUES(17,20,NULL);
INSERT INTO key_lock VALUES(24,20,NULL);
INSERT INTO key_lock VALUES(27,20,NULL);
INSERT INTO key_lock VALUES(17,21,NULL);
INSERT INTO key_lock VALUES(24,21,NULL);
INSERT INTO key_lock VALUES(28,21,NULL);
INSERT INTO key_lock VALUES(17,22,NULL);
INSERT INTO key_lock VALUES(24,22,NULL);
INSERT INTO key_lock VALUES(29,22,NULL);
INSERT INTO key_lock VALUES(30,1,NULL);
INSERT INTO key_lock VALUES(30,13,NULL);
INSERT INTO key_lock VALUES(30,19,NULL);
CREATE TABLE releases (
  release_id integer not null primary key,
  release_date date not null,
  release_notes text
);
CREATE TABLE rel_keys (
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer not null,
  was_deleted integer not null default 0,
  constraint pk_rel_keys primary key (key_version, key_id),
  constraint fk_rel_keys1 foreign key (key_version) references releases(release_id) on delete cascade
);
CREATE TABLE rel_locks (
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  was_deleted integer not null default 0,
  hardware_id integer references hardware(hardware_id),
  constraint pk_rel_locks primary key (lock_version, lock_id),
  constraint fk_rel_locks1 foreign key (lock_version) references releases(release_id) on delete cascade
);
CREATE TABLE rel_key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  was_deleted integer not null default 0,
  constraint pk_key_lock primary key (key_id, lock_id, key_lock_version),
  constraint fk_rel_key_lock1 foreign key (key_lock_version) references releases(release_id) on delete cascade
);
CREATE TABLE jobs (
  job_id integer not null primary key AUTOINCREMENT,
  job_status integer not null default 1,
  title text,
  their_reference text,
  our_reference text,
  total_price float,
  total_minutes integer
);
CREATE TABLE job_info (
  job_id integer not null,
  info_name text not null,
  info_value text,
  constraint pk_job_info primary key (job_id, info_name),
  constraint fk_job_info1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_keys (
  job_id integer not null,
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  quantity integer,
  constraint pk_job_keys primary key (job_id, key_id),
  constraint fk_job_keys1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_locks (
  job_id integer not null,
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  quantity integer,
  hardware_id integer references hardware(hardware_id),
  constraint pk_job_locks primary key (job_id, lock_id),
  constraint fk_job_locks1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_key_detail (
  job_key_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  key_id integer not null,
  status integer not null default 0,
  stamping text,
  constraint fk_job_key_detail1 foreign key (job_id, key_id) references job_keys(job_id, key_id) on delete cascade
);
CREATE TABLE job_lock_detail (
  job_lock_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  lock_id integer not null,
  status integer not null default 0,
  stamping text,
  hardware_id integer references hardware(hardware_id),
  constraint fk_job_lock_detail1 foreign key (job_id, lock_id) references job_locks(job_id, lock_id) on delete cascade
);
CREATE TABLE hardware (
  hardware_id integer not null primary key autoincrement,
  part_number text not null,
  part_description text
);
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('keys',30);
INSERT INTO sqlite_sequence VALUES('locks',22);
CREATE INDEX i_keys1 on keys (key_number);
CREATE INDEX i_keys2 on keys (key_order);
CREATE INDEX i_keys3 on keys (key_version);
CREATE INDEX i_locks1 on locks (lock_number);
CREATE INDEX i_locks2 on locks (lock_order);
CREATE INDEX i_locks3 on locks (lock_version);
CREATE INDEX i_key_lock1 on key_lock (key_lock_version);
CREATE INDEX i_rel_keys1 on rel_keys (key_number);
CREATE INDEX i_rel_keys2 on rel_keys (key_order);
CREATE INDEX i_rel_keys3 on rel_keys (key_version);
CREATE INDEX i_rel_keys4 on rel_keys (was_deleted);
CREATE INDEX i_rel_locks1 on rel_locks (lock_number);
CREATE INDEX i_rel_locks2 on rel_locks (lock_order);
CREATE INDEX i_rel_locks3 on rel_locks (lock_version);
CREATE INDEX i_rel_locks4 on rel_locks (was_deleted);
CREATE INDEX i_rel_key_lock1 on rel_key_lock (key_lock_version);
CREATE INDEX i_rel_key_lock2 on rel_key_lock (was_deleted);
CREATE INDEX i_jobs1 on jobs (job_status);
CREATE INDEX i_job_keys1 on job_keys (key_number);
CREATE INDEX i_job_locks on job_locks (lock_number);
CREATE INDEX i_job_key_detail1 on job_key_detail (status);
CREATE UNIQUE INDEX i_job_key_detail2 on job_key_detail (stamping);
CREATE INDEX i_job_lock_detail1 on job_lock_detail (status);
CREATE UNIQUE INDEX i_job_lock_detail2 on job_lock_detail (stamping);
CREATE UNIQUE INDEX ak_hardware on hardware (part_number);
